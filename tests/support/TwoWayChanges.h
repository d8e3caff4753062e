#pragma once
// The table of two-way synchronisations that change links and kinds between runs: each case is one
// top-level entry that both sides hold after a first run, then changed on one side or on both (a
// link's target, a link to a file, a file to a link, a folder to a file, an edit, a file put into a
// folder). Each side's change has its own time; the newer entry of each case is what both sides hold
// after the next run, and nothing else of it is left.
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace twoway {

enum class Start { Link, File, Folder };
enum class Change { None, Retarget, ToFile, ToLink, Edit, AddInside };

struct SideChange {
    Change change = Change::None;
    int hoursAgo = 0;
};

struct Case {
    const char* name;
    Start start;
    SideChange first;
    SideChange second;
    int newer; // the side whose entry both sides hold at the end
};

inline const QList<Case>& cases()
{
    static const QList<Case> table{
        {"retargeted on the second [*?]", Start::Link, {}, {Change::Retarget, 1}, 1},
        {"retargeted on the first", Start::Link, {Change::Retarget, 1}, {}, 0},
        {"link made a file on the second", Start::Link, {}, {Change::ToFile, 1}, 1},
        {"link made a file on the first", Start::Link, {Change::ToFile, 1}, {}, 0},
        {"file made a link on the second", Start::File, {}, {Change::ToLink, 1}, 1},
        {"file made a link on the first", Start::File, {Change::ToLink, 1}, {}, 0},
        {"folder made a file on the second", Start::Folder, {}, {Change::ToFile, 1}, 1},
        {"folder made a file on the first", Start::Folder, {Change::ToFile, 1}, {}, 0},
        {"link retargeted, then made a file", Start::Link, {Change::Retarget, 3}, {Change::ToFile, 1}, 1},
        {"file edited, then made a link", Start::File, {Change::ToLink, 1}, {Change::Edit, 3}, 0},
        {"folder made a link, then filled", Start::Folder, {Change::AddInside, 1}, {Change::ToLink, 3}, 0},
    };
    return table;
}

inline QByteArray bytesOf(const QString& path)
{
    return QFile::encodeName(path);
}

// Sets the entry's own time (a link's, not its target's).
inline bool setTime(const QString& path, const QDateTime& when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    const timespec at{time_t(ms / 1000), long(ms % 1000) * 1000000};
    const timespec times[2] = {at, at};
    return ::utimensat(AT_FDCWD, bytesOf(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

inline bool makeLink(const QString& path, const QString& target, const QDateTime& when)
{
    return ::symlink(bytesOf(target).constData(), bytesOf(path).constData()) == 0 && setTime(path, when);
}

inline bool makeFile(const QString& path, const QByteArray& bytes, const QDateTime& when)
{
    return testsupport::writeFile(path, bytes) && setTime(path, when);
}

// Removes whatever is at the path, a link as a link.
inline bool removeEntry(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return ::unlink(bytesOf(path).constData()) == 0;
}

// The entries of every case as they are before the first run, into the first side's folder.
inline bool makeStart(const QString& root, const QDateTime& when)
{
    if (!QDir().mkpath(root))
        return false;
    for (const Case& c : cases()) {
        const QString path = root + QLatin1Char('/') + QLatin1String(c.name);
        bool made = false;
        switch (c.start) {
        case Start::Link:
            made = makeLink(path, QStringLiteral("target at the start"), when);
            break;
        case Start::File:
            made = makeFile(path, "the file at the start", when);
            break;
        case Start::Folder:
            made = makeFile(path + QStringLiteral("/inner.txt"), "inside the folder at the start", when)
                && makeFile(path + QStringLiteral("/deeper/leaf.txt"), "a leaf", when)
                && setTime(path + QStringLiteral("/deeper"), when) && setTime(path, when);
            break;
        }
        if (!made)
            return false;
    }
    return true;
}

// Each side's change of every case (side 0 in the first folder, 1 in the second).
inline bool makeChanges(const QString& root, int side)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const Case& c : cases()) {
        const SideChange& change = side == 0 ? c.first : c.second;
        const QString path = root + QLatin1Char('/') + QLatin1String(c.name);
        const QDateTime when = now.addSecs(-3600 * change.hoursAgo);
        const QString own = side == 0 ? QStringLiteral("made on the first side") : QStringLiteral("made on the second side");
        bool made = true;
        switch (change.change) {
        case Change::None:
            break;
        case Change::Retarget:
            made = removeEntry(path) && makeLink(path, QStringLiteral("target ") + own, when);
            break;
        case Change::ToFile:
            made = removeEntry(path) && makeFile(path, (QStringLiteral("a file ") + own).toUtf8(), when);
            break;
        case Change::ToLink:
            made = removeEntry(path) && makeLink(path, QStringLiteral("link ") + own, when);
            break;
        case Change::Edit:
            made = makeFile(path, (QStringLiteral("edited ") + own).toUtf8(), when);
            break;
        case Change::AddInside:
            made = makeFile(path + QStringLiteral("/added.txt"), own.toUtf8(), when) && setTime(path, when);
            break;
        }
        if (!made)
            return false;
    }
    return true;
}

// Every entry below the root by its relative path, never followed: "link <target>", "file <digest>"
// or "folder".
inline QMap<QString, QString> entriesOf(const QString& root)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        if (relative == QLatin1String("lost+found") || relative.startsWith(QLatin1String("lost+found/")))
            continue;
        struct stat status {};
        if (::lstat(bytesOf(path).constData(), &status) != 0)
            continue;
        if (S_ISLNK(status.st_mode)) {
            char target[4096];
            const ssize_t size = ::readlink(bytesOf(path).constData(), target, sizeof target);
            entries.insert(relative, QStringLiteral("link ") + QString::fromUtf8(target, size < 0 ? 0 : size));
        } else if (S_ISDIR(status.st_mode)) {
            entries.insert(relative, QStringLiteral("folder"));
        } else {
            const QByteArray bytes = testsupport::readFile(path);
            entries.insert(relative, QStringLiteral("file ") + QString::fromUtf8(bytes));
        }
    }
    return entries;
}

// What both sides hold after the next run: each case's entry (and what it holds) as its newer side
// has it now.
inline QMap<QString, QString> expectedAfterRun(const QString& first, const QString& second)
{
    const QMap<QString, QString> sides[2] = {entriesOf(first), entriesOf(second)};
    QMap<QString, QString> expected;
    for (const Case& c : cases()) {
        const QString name = QLatin1String(c.name);
        for (auto it = sides[c.newer].cbegin(); it != sides[c.newer].cend(); ++it)
            if (it.key() == name || it.key().startsWith(name + QLatin1Char('/')))
                expected.insert(it.key(), it.value());
    }
    return expected;
}

inline std::string describe(const QMap<QString, QString>& entries)
{
    std::string text;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        text += (it.key() + QStringLiteral(": ") + it.value() + QLatin1Char('\n')).toStdString();
    return text;
}

} // namespace twoway
