#pragma once
// Runs one command as the user or with administrator rights, marks a process card while it runs,
// and either hands the caller the command's output descriptor or waits and collects the output
// lines. Owner fixes after administrator runs go through here, and the clean-up timer reaps
// finished children with zombieKill().
//
// A command is an argument array: program first, then its arguments; no shell sees it.
#include <QString>
#include <QStringList>

#include <sys/types.h>

class IProcessCard;

// The last command that QVExecutor started and did not reap yet (0 = none).
extern pid_t g_zombiePId;

class QVExecutor {
public:
    // Starts the command. Without waiting, the output descriptor goes to *resFileNumber (when given)
    // and belongs to the caller, who closes it; the answer is whether it started. With waiting, the
    // output is read to its end into resOutputArray (non-empty lines, emptied first) and the answer
    // is whether it started.
    static bool execCommand(const QStringList& command, bool useAdmin, bool wait, IProcessCard* card,
                            int* resFileNumber, QStringList* resOutputArray);

    // Start with administrator rights / as the user; the output descriptor, 0 when it did not start.
    // Only the command's standard output comes back from an administrator start (its error output
    // goes where ours goes); a user start joins error output to standard output.
    static int execFromAdminParams(const QStringList& command, IProcessCard* card);
    static int execFromUserParams(const QStringList& command, IProcessCard* card);

    // Reads the descriptor to its end, line by line; non-empty lines go to resOutputArray (emptied
    // first, when given). Then the card is finished and the command reaped. Closes the descriptor.
    static void processOutput(int fd, QStringList* resOutputArray, IProcessCard* card);

    // The highest process id among the children of parent (0: this program) whose command name is
    // name or orName (an empty orName matches only an empty command name); 0 when none.
    static pid_t lastChildProcessName(const QString& name, const QString& orName, quint64 forParent);

    // Reaps every child of ours that has ended and that nobody waits for.
    static void zombieKill();

    // Kept for callers that ask for an instance: there is none.
    static QVExecutor* createWithController() { return nullptr; }
};
