// qv3_logpacker TAR_TOOL LOGS_FOLDER: packs the closed full logs of the folder (see LogPacker.h).
// Exit status 0 when every log was packed, 1 when one was left, 2 for wrong arguments.
#include "LogPacker.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: qv3_logpacker TAR_TOOL LOGS_FOLDER\n");
        return 2;
    }
    const logpacker::Result result = logpacker::packFolder(arguments.at(1), arguments.at(2));
    for (const QString& name : result.failed)
        std::fprintf(stderr, "qv3_logpacker: %s was not packed\n", qPrintable(name));
    return result.failed.isEmpty() ? 0 : 1;
}
