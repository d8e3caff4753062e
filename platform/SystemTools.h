#pragma once
// Where the system's own tools live, and how the disk-image code runs them. They are found in the
// standard system folders only, never through PATH: a tool that may run as root must not be
// replaced by whatever comes first there.
#include "ProcessRunner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

class SystemTools {
public:
    // The first executable "name" in /usr/sbin, /usr/bin, /sbin and /bin; empty when there is none.
    static QString path(const QString& name);
    // The folders looked in, in order.
    static QStringList folders();

    // Runs a system tool with an argument array, in the C locale (its messages are read), standard
    // error joined to standard output, input written and closed, output drained before the wait.
    // A tool that is missing gives a start error naming it. timeoutMs -1: no limit.
    static RunResult run(const QString& name, const QStringList& arguments, const QByteArray& input = {},
                         int timeoutMs = -1);

    // Receives each command line before it runs (arguments only: no input ever goes there).
    using Logger = std::function<void(const QString& line)>;
    static void setLogger(Logger logger);

    // The tool's output as one trimmed text, or the reason it did not start.
    static QString outputText(const RunResult& result);
};

} // namespace platform
