/*
 * Reads process records from the stat and status files under a proc root. A full read lists the
 * numeric directories and takes each through the single-process read, which parses stat for
 * identity, state and group, then adds user ids from status if it can. The group check asks the
 * kernel first and goes through the whole table only when that leaves the answer open.
 */
#include "ProcessTable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>

namespace platform {

namespace {

QByteArray readSmallFile(const QString& path, bool* ok)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *ok = false;
        return {};
    }
    *ok = true;
    return f.readAll();
}

// "pid (comm) state ppid pgrp ...": the name may hold blanks and parentheses, so it runs to the last ')'.
bool parseStat(const QByteArray& stat, ProcessRecord* r)
{
    // For "42 (a) b) S 1 42", open is 3 and close is 8, so the name is the 4 bytes "a) b" and the
    // fields after it start at "S".
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    bool ok = false;
    r->pid = static_cast<pid_t>(stat.left(open).trimmed().toLong(&ok));
    if (!ok)
        return false;
    r->name = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    const QList<QByteArray> rest = stat.mid(close + 1).simplified().split(' ');
    if (rest.size() < 3 || rest.at(0).isEmpty())
        return false;
    r->state = rest.at(0).at(0);
    r->parentPid = static_cast<pid_t>(rest.at(1).toLong());
    r->processGroup = static_cast<pid_t>(rest.at(2).toLong());
    return true;
}

void parseStatus(const QByteArray& status, ProcessRecord* r)
{
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // The first two numbers are the real and the effective id: "Uid: 1000 0 0 0" gives 1000
        // and 0. The ids are set together or not at all.
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        if (ids.size() >= 2) {
            bool okReal = false, okEff = false;
            const uint real = ids.at(0).toUInt(&okReal);
            const uint eff = ids.at(1).toUInt(&okEff);
            if (okReal && okEff) {
                r->realUserId = real;
                r->effectiveUserId = eff;
                r->hasUserIds = true;
            }
        }
        return;
    }
}

} // namespace

bool ProcessTable::readOne(pid_t pid, ProcessRecord* record, const QString& procRoot)
{
    if (!record || pid <= 0)
        return false;
    const QString base = procRoot + QLatin1Char('/') + QString::number(pid);
    bool ok = false;
    const QByteArray stat = readSmallFile(base + QStringLiteral("/stat"), &ok);
    // Filled locally, so a failed parse leaves the caller's record untouched.
    ProcessRecord r;
    if (!ok || !parseStat(stat, &r))
        return false;
    // The process may end between the two reads; the record is then still returned, with
    // hasUserIds false.
    const QByteArray status = readSmallFile(base + QStringLiteral("/status"), &ok);
    if (ok)
        parseStatus(status, &r);
    *record = r;
    return true;
}

int ProcessTable::read(QList<ProcessRecord>* processes, const QString& procRoot)
{
    if (!processes)
        return EINVAL;
    processes->clear();
    QDir dir(procRoot);
    if (!dir.exists())
        return ENOENT;
    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (entries.isEmpty())
        return EACCES;
    for (const QString& entry : entries) {
        // Skips entries such as "self" or "sys", which are not process ids.
        bool numeric = false;
        const long pid = entry.toLong(&numeric);
        if (!numeric || pid <= 0)
            continue;
        ProcessRecord r;
        if (readOne(static_cast<pid_t>(pid), &r, procRoot))
            processes->append(r);
    }
    return 0;
}

bool ProcessTable::isProcessGroupAlive(pid_t group)
{
    if (group <= 0)
        return false;
    // Nothing of the group at all: no need to read the table.
    if (::kill(-group, 0) != 0 && errno == ESRCH)
        return false;
    QList<ProcessRecord> all;
    if (read(&all) != 0)
        return true; // cannot tell: still there
    for (const ProcessRecord& r : all) {
        if (r.processGroup == group && r.state != 'Z')
            return true;
    }
    return false;
}

} // namespace platform
