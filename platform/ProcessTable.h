#pragma once
// The system's process table, read from /proc.
#include <QList>
#include <QString>

#include <sys/types.h>

namespace platform {

struct ProcessRecord {
    pid_t pid = 0;
    pid_t parentPid = 0;
    pid_t processGroup = 0;
    char state = '?';          // as /proc shows it: R, S, D, Z (zombie), T, ...
    QString name;              // the command name (at most 15 bytes, as the kernel keeps it)
    bool hasUserIds = false;   // false when the process ended before its ids could be read
    uid_t realUserId = 0;
    uid_t effectiveUserId = 0;
};

class ProcessTable {
public:
    // Every process visible to us. 0 on success, else the errno of the failure (the list is then empty).
    // Processes that end while the table is read are left out.
    static int read(QList<ProcessRecord>* processes, const QString& procRoot = QStringLiteral("/proc"));
    // One process; false when it does not exist (any more).
    static bool readOne(pid_t pid, ProcessRecord* record, const QString& procRoot = QStringLiteral("/proc"));
    // Whether some process of the group still runs (one we may not signal too); an ended one that its
    // parent has not reaped yet does not count.
    static bool isProcessGroupAlive(pid_t group);
};

} // namespace platform
