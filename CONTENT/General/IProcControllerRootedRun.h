#pragma once
// The waited-for privileged run behind the file operations of IProcController: shared by the files
// of that class only.
#include "platform/ProcessRunner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace iproc {

// One tool as root, waited for, with its output and error output.
struct RootedRun {
    bool started = false;
    platform::RunResult run;

    bool success() const { return started && run.success(); }
    QString errorText() const
    {
        QString text = QString::fromLocal8Bit(run.err);
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return text;
    }
};

// Obtains the rights anew, runs the tool (first the program's path) and waits for its end; not
// started when the rights were refused or the tool could not run (the termination reason says which).
RootedRun runRooted(const QStringList& arguments, const QByteArray& input = QByteArray());

} // namespace iproc
