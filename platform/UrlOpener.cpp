#include "UrlOpener.h"

#include "Process.h"
#include "ProcessWatcher.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <utility>
#include <unistd.h>

namespace platform {

namespace {

int g_pending = 0;

// What one opening still has to tell, and where: said once, by whichever comes first.
struct Pending {
    Pending() { ++g_pending; }
    ~Pending()
    {
        if (counted)
            --g_pending;
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    QPointer<QObject> context;
    bool hasContext = false;
    bool counted = true;
    UrlOpener::Done done;
    void tell(bool opened)
    {
        if (!done)
            return;
        const UrlOpener::Done told = std::exchange(done, UrlOpener::Done());
        --g_pending;
        counted = false;
        if (!hasContext || context)
            told(opened);
    }
};

} // namespace

int UrlOpener::pendingCount() { return g_pending; }

void UrlOpener::open(const QString& url, QObject* context, Done done, int waitMs)
{
    auto pending = std::make_shared<Pending>();
    pending->context = context;
    pending->hasContext = context != nullptr;
    pending->done = std::move(done);
    QObject* const home = QCoreApplication::instance();
    // Told on the loop's next turn like every other answer, never inside the command that asked.
    const auto failLater = [pending, home] {
        QTimer::singleShot(0, home, [pending] { pending->tell(false); });
    };
    if (url.isEmpty() || !home) {
        failLater();
        return;
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        failLater();
        return;
    }
    ProcessRequest request(opener, {url});
    // It reads nothing and says what it says where we do.
    request.standardOutputFd = STDOUT_FILENO;
    request.standardErrorFd = STDERR_FILENO;
    Process::StartError error;
    std::unique_ptr<Process> process = Process::start(request, &error);
    if (!process) {
        qWarning("%s", qUtf8Printable(error.text));
        failLater();
        return;
    }
    // The watcher owns the opener; dropped, a child still running is reaped once it ends.
    auto* watcher = new ProcessWatcher(std::move(process), ProcessWatcher::Output::LeaveAlone, home);
    auto* limit = new QTimer(watcher);
    limit->setSingleShot(true);
    QObject::connect(watcher, &ProcessWatcher::finished, watcher, [pending, watcher](const ProcessResult& result) {
        pending->tell(result.success());
        watcher->deleteLater();
    });
    // Still running: it stays with what it started.
    QObject::connect(limit, &QTimer::timeout, watcher, [pending, watcher] {
        pending->tell(true);
        watcher->deleteLater();
    });
    limit->start(waitMs);
}

} // namespace platform
