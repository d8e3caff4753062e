#pragma once
// Looks at child processes through /proc, for the process runner's tests.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

#include <chrono>
#include <poll.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace proctest {

struct ProcStat {
    bool exists = false;
    char state = 0;
    pid_t ppid = 0;
    pid_t pgrp = 0;
};

// Fields of /proc/<pid>/stat: "pid (comm) S ppid pgrp ...", comm may hold blanks and parentheses.
inline ProcStat procStat(pid_t pid)
{
    ProcStat s;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return s;
    const QByteArray text = f.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return s;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 3)
        return s;
    s.exists = true;
    s.state = fields[0].isEmpty() ? 0 : fields[0][0];
    s.ppid = pid_t(fields[1].toInt());
    s.pgrp = pid_t(fields[2].toInt());
    return s;
}

// Alive: exists and is not a zombie.
inline bool isAlive(pid_t pid)
{
    const ProcStat s = procStat(pid);
    return s.exists && s.state != 'Z' && s.state != 'X';
}

inline QList<pid_t> allPids()
{
    QList<pid_t> pids;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (ok)
            pids.append(pid_t(pid));
    }
    return pids;
}

// Live members of a process group.
inline QList<pid_t> aliveInGroup(pid_t pgrp)
{
    QList<pid_t> members;
    for (pid_t pid : allPids()) {
        const ProcStat s = procStat(pid);
        if (s.exists && s.pgrp == pgrp && s.state != 'Z' && s.state != 'X')
            members.append(pid);
    }
    return members;
}

// Our own children that are zombies.
inline QList<pid_t> zombieChildren()
{
    QList<pid_t> zombies;
    for (pid_t pid : allPids()) {
        const ProcStat s = procStat(pid);
        if (s.exists && s.ppid == ::getpid() && s.state == 'Z')
            zombies.append(pid);
    }
    return zombies;
}

// Polls a condition for up to timeoutMs (generous: nothing here is about speed).
template <typename Condition>
bool eventually(Condition condition, int timeoutMs = 10000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Reads from a blocking descriptor until `lines` newlines have come (or timeoutMs passed).
inline QList<QByteArray> readLines(int fd, int lines, int timeoutMs = 10000)
{
    QByteArray text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (text.count('\n') < lines && std::chrono::steady_clock::now() < until) {
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    QList<QByteArray> result = text.split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// A stand-in tool whose leader starts two children that ignore SIGTERM and run on: once it has
// started, its process id (its group's) is in pidFile. Killing the leader alone leaves its group
// alive, as rsync's receiver and generator may outlive a killed rsync.
inline bool writeToolThatLeavesChildren(const QString& tool, const QString& pidFile)
{
    QFile file(tool);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray script = "#!/bin/sh\n"
                              "(trap '' TERM; while :; do sleep 1; done) &\n"
                              "(trap '' TERM; while :; do sleep 1; done) &\n"
                              "echo \"$$\" > \"$0.pids.tmp\" && mv \"$0.pids.tmp\" \""
        + QFile::encodeName(pidFile) + "\"\n"
                                       "while :; do sleep 1; done\n";
    return file.write(script) == script.size() && file.flush()
        && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace proctest
