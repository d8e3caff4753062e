#include "UrlOpener.h"

#include "Process.h"

#include <QStandardPaths>

#include <unistd.h>

namespace platform {

bool UrlOpener::open(const QString& url, int waitMs)
{
    if (url.isEmpty())
        return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    ProcessRequest request(opener, {url});
    // It reads nothing and says what it says where we do.
    request.standardOutputFd = STDOUT_FILENO;
    request.standardErrorFd = STDERR_FILENO;
    Process::StartError error;
    const std::unique_ptr<Process> process = Process::start(request, &error);
    if (!process) {
        qWarning("%s", qUtf8Printable(error.text));
        return false;
    }
    const ProcessResult result = process->wait(waitMs);
    // Still running: it stays with what it started. Dropped, it is reaped once it ends.
    if (!result.hasEnded())
        return true;
    return result.success();
}

} // namespace platform
