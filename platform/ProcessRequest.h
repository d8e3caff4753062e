#pragma once
// What to start: a program with an argument array (never a shell line), its folder, environment,
// where its output goes and what it reads.
#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>

namespace platform {

struct ProcessRequest {
    enum class OutputMode {
        Separate,       // standard output and standard error on their own pipes
        Merged,         // standard error joined to standard output on one pipe
        ErrorToParent,  // standard output piped, standard error left to ours
        ErrorDiscarded, // standard output piped, standard error to /dev/null
    };

    // An absolute path, or a name looked up in the PATH of the child's environment
    // (only absolute PATH entries count).
    QString program;
    // Handed to the program one by one, exactly as they are.
    QStringList arguments;
    // Empty: ours.
    QString workingDirectory;

    // The child starts from our environment (or an empty one), then environmentUnset is removed and
    // environmentSet is put in.
    bool inheritEnvironment = true;
    QMap<QString, QString> environmentSet;
    QStringList environmentUnset;

    OutputMode outputMode = OutputMode::Separate;

    // Written to the child's standard input, which is then closed. Empty: the child reads /dev/null.
    QByteArray standardInput;
    // The child's standard input is a pipe that the caller writes to (Process::stdinFd) and closes
    // (Process::closeStandardInput); standardInput must then be empty.
    bool keepStandardInputOpen = false;
    // When set, the child reads this descriptor (e.g. the previous stage of a pipeline) and
    // standardInput must be empty. The descriptor stays the caller's.
    int standardInputFd = -1;
    // When set, the child's standard output (and with Merged its standard error) goes to this
    // descriptor instead of a pipe of ours. The descriptor stays the caller's.
    int standardOutputFd = -1;
    // When set, the child's standard error goes to this descriptor (the output mode then only
    // decides about standard output, which must not be Merged). The descriptor stays the caller's.
    int standardErrorFd = -1;
    // Descriptors of ours that the child gets as 3, 4, ... in this order (a private channel).
    // Nothing else beyond 0, 1 and 2 is inherited.
    QList<int> inheritedFds;

    // Called with the child's pid as soon as it has started, before Process::start returns: a private
    // channel that serves the child learns whom to serve (see Sudo). Copies share it.
    std::function<void(pid_t)> onStarted;

    // The child leads a process group of its own, so that stopping it reaches everything it started.
    bool newProcessGroup = true;
    // When above 0, the child joins this existing group instead (the later stages of a pipeline join
    // the first one's, so that one signal reaches every stage); newProcessGroup is then ignored.
    pid_t joinProcessGroup = 0;

    ProcessRequest() = default;
    ProcessRequest(const QString& program, const QStringList& arguments = {});

    ProcessRequest& setEnv(const QString& name, const QString& value);
    ProcessRequest& unsetEnv(const QString& name);

    // The child's environment as "NAME=value" entries.
    QByteArrayList environmentForChild() const;

    // Program and arguments joined by two blanks: a text for logs, never executed.
    QString commandLineForLog() const;
};

} // namespace platform
