/*
 * Keeps one process-wide table of path permissions, stored as a property list in the current
 * workspace. Keys are lowercased paths; values hold bookmark bytes and the time of last use. The
 * table loads itself on first access, and each access takes the same mutex. Storing and looking up
 * change memory only, so SBPSave must run for anything to reach the disk, and it drops expired
 * entries on the way. A bookmark here is simply the absolute path in UTF-8.
 */
#include "SandBoxPermissions.h"

#include "IPathUtil.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QVariantList>

namespace {

// The lock guards all the other fields; functions ending in "Locked" expect it to be held already.
struct Store {
    QMutex lock;
    bool loaded = false;
    bool unreadable = false; // the file is there but did not parse: never replace it
    QString path;            // the file the store was loaded from
    QVariantMap entries;
};

Store& store()
{
    static Store s;
    return s;
}

QString workspaceFile(const char* name)
{
    return IPathUtil::currentWorkspacePath() + QLatin1Char('/') + QLatin1String(name);
}

// Caller holds the lock.
bool loadLocked(Store& s)
{
    // The path is fixed at load time. If the workspace changes later, saves still go to this file
    // until SBPLoad(true) runs.
    s.path = SandBoxPermissions::BIPFileName();
    s.entries.clear();
    s.unreadable = false;
    // Set even when reading fails below, so that a broken file is not parsed again on every
    // access; only a forced reload retries it.
    s.loaded = true;
    // A missing file is a valid empty store, unlike one that exists but does not parse.
    if (!QFileInfo::exists(s.path))
        return true;
    QString error;
    if (!platform::PropertyList::readDictionary(s.path, &s.entries, &error)) {
        // Drops whatever a failed read may have left in the map.
        s.entries.clear();
        s.unreadable = true;
        qWarning("The permission store %s cannot be read (%s); it is left as it is",
                 qUtf8Printable(s.path), qUtf8Printable(error));
        return false;
    }
    return true;
}

void ensureLoadedLocked(Store& s)
{
    if (!s.loaded)
        loadLocked(s);
}

bool isExpired(const QVariant& value, const QDateTime& now)
{
    // Entries without a date, such as bare bookmark bytes, never expire.
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList entry = value.toList();
    if (entry.size() < 2 || entry.at(1).typeId() != QMetaType::QDateTime)
        return false;
    const QDateTime lastUse = entry.at(1).toDateTime();
    // An entry exactly at the lifetime is kept. A last use in the future gives a negative age and
    // is kept too.
    return lastUse.isValid() && lastUse.secsTo(now) > SandBoxPermissions::kEntryLifetimeSecs;
}

} // namespace

QString SandBoxPermissions::prefsFileName() { return workspaceFile(cnsSBPrefsFileName); }

QString SandBoxPermissions::BIPFileName() { return workspaceFile(cnsSBPermFileName); }

QVariantMap SandBoxPermissions::permDict()
{
    Store& s = store();
    QMutexLocker locker(&s.lock);
    ensureLoadedLocked(s);
    // Returned by value, so the caller can use the map after the lock is released and cannot alter
    // the store through it.
    return s.entries;
}

bool SandBoxPermissions::SBPLoad(bool reload)
{
    Store& s = store();
    QMutexLocker locker(&s.lock);
    if (s.loaded && !reload)
        return !s.unreadable;
    // A forced reload replaces the map, losing entries that were set but not yet saved.
    return loadLocked(s);
}

bool SandBoxPermissions::SBPSave(QString* error)
{
    Store& s = store();
    QMutexLocker locker(&s.lock);
    ensureLoadedLocked(s);
    // Entries can still be added in memory in this state, but they are never written over the
    // unreadable file.
    if (s.unreadable) {
        if (error)
            *error = QStringLiteral("The permission store %1 cannot be read; it is left as it is").arg(s.path);
        return false;
    }

    const QDateTime now = platform::Clock::current().now();
    // Expired entries leave the memory table as well, even if the write below then fails. erase
    // returns the next position, so the loop advances only when it keeps an entry.
    for (auto it = s.entries.begin(); it != s.entries.end();) {
        if (isExpired(it.value(), now))
            it = s.entries.erase(it);
        else
            ++it;
    }

    if (s.entries.isEmpty()) {
        // Nothing left to keep: no file, rather than one with expired entries.
        QFile file(s.path);
        if (file.exists() && !file.remove()) {
            if (error)
                *error = file.errorString();
            return false;
        }
        return true;
    }

    QByteArray bytes;
    QString why;
    // Serialising to memory first means a map that cannot be converted never touches the existing
    // file. Mode 0600 lets only the owner read and write it.
    if (!platform::PropertyList::toData(s.entries, &bytes, platform::PropertyList::Format::Xml, &why)
        || !platform::AtomicFile::write(s.path, bytes, &why, 0600)) {
        if (error)
            *error = why;
        return false;
    }
    return true;
}

void SandBoxPermissions::setPermObjectForKey(const QByteArray& data, const QString& key)
{
    // Null data is refused, but an empty array that is not null is stored.
    if (data.isNull() || key.isEmpty())
        return;
    Store& s = store();
    QMutexLocker locker(&s.lock);
    ensureLoadedLocked(s);
    // permObjectForKey must lowercase in the same way or it would miss the entry. Paths that
    // differ only in case share one entry, and the later one wins.
    s.entries.insert(key.toLower(), QVariantList{data, platform::Clock::current().now().toUTC()});
}

QByteArray SandBoxPermissions::permObjectForKey(const QString& key)
{
    if (key.isEmpty())
        return QByteArray();
    Store& s = store();
    QMutexLocker locker(&s.lock);
    ensureLoadedLocked(s);
    const auto it = s.entries.find(key.toLower());
    if (it == s.entries.end())
        return QByteArray();
    QByteArray data;
    // Two shapes are accepted: bare bytes, or a list with the bytes first. Anything else reads as
    // not found.
    if (it.value().typeId() == QMetaType::QByteArray) {
        data = it.value().toByteArray();
    } else if (it.value().typeId() == QMetaType::QVariantList) {
        const QVariantList entry = it.value().toList();
        if (entry.isEmpty() || entry.first().typeId() != QMetaType::QByteArray)
            return QByteArray();
        data = entry.first().toByteArray();
    } else {
        return QByteArray();
    }
    // A lookup counts as a use and restarts the lifetime. It also turns a bare value into the
    // dated list, which can expire from then on.
    it.value() = QVariantList{data, platform::Clock::current().now().toUTC()};
    return data;
}

QByteArray SandBoxPermissions::bookmarkDataForPath(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QByteArray();
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so the link itself is checked as
    // well.
    if (!info.exists() && !info.isSymLink())
        return QByteArray();
    return path.toUtf8();
}

QString SandBoxPermissions::pathForBookmarkData(const QByteArray& data)
{
    const QString path = QString::fromUtf8(data);
    // Encoding the path again catches bytes that are not UTF-8: a stray 0xFF decodes to U+FFFD,
    // which encodes as three bytes and no longer equals the input. Whether the path exists is not
    // checked.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.toUtf8() != data)
        return QString();
    return path;
}

bool SandBoxPermissions::URLPermissionsBookmark(const QString& path)
{
    const QByteArray bookmark = bookmarkDataForPath(path);
    if (bookmark.isNull())
        return false;
    // Stored under the path itself, in memory only; true does not mean it was saved.
    setPermObjectForKey(bookmark, path);
    return true;
}

bool SandBoxPermissions::pathPermissionsPrepareAskUser(const QString& path, bool /*askUser*/)
{
    // Without a sandbox every readable path is open to us already; nothing to resolve or ask.
    return !path.isEmpty();
}

// Gives the same answer as the call with askUser false, since that argument is ignored.
bool SandBoxPermissions::pathForcePermissionsPrepare(const QString& path)
{
    return pathPermissionsPrepareAskUser(path, true);
}
