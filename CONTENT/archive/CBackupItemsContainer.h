#pragma once
// A list of catalogue items, kept sorted by name without regard to case (names that differ in case
// only by their characters). The project is the
// container of its top-level sources; every folder item is the container of its entries. The
// container owns its items: removing one discards it with everything below it.
#include <QDateTime>
#include <QString>
#include <QStringList>

class QIODevice;

#include <memory>
#include <vector>

class CBackup;
class CBackupItem;
class CUDArch;

class CBackupItemsContainer {
public:
    CBackupItemsContainer();
    virtual ~CBackupItemsContainer();
    CBackupItemsContainer(const CBackupItemsContainer&) = delete;
    CBackupItemsContainer& operator=(const CBackupItemsContainer&) = delete;

    // ---- Operations every level answers
    // Refreshes every child that has a parent or is not removed, forgetting the archive mark.
    virtual void refreshFromDisk(CBackup* project, bool recursive, bool onlyIncluded, bool forgetArchiveMark);
    // Filters the children when asked to descend; nothing otherwise.
    virtual void applyFilters(CBackup* project, bool forceExclude, bool recursive);
    // Clears "known from an archive listing" on everything below.
    virtual void resetLocationInBackup();
    virtual CBackupItem* getParent() const { return nullptr; }
    // Every item below loses its last backup date.
    virtual void clearLastBackupDate();
    // Writes (writing modes) or reads (reading modes) one items block: the count, then each child's
    // text and record. Reading raises CUDArchDamaged on a damaged file.
    virtual void serialize(CUDArch& arch, bool topLevelOnly);

    // ---- The list
    // The child for path: an existing one with exactly that name and absolute path, else a new item
    // at its sorted place (a name that differs from another only in letter case is an item of its
    // own, as the file system keeps them apart).
    CBackupItem* insertNewItem(const QString& path, CBackupItem* parent);
    void removeItem(CBackupItem* item);
    void removeAllItems();
    qsizetype count() const { return qsizetype(m_children.size()); }
    CBackupItem* childAt(qsizetype index) const { return m_children.at(size_t(index)).get(); }
    // The child with exactly this name; null when none.
    CBackupItem* childNamed(const QString& name) const;
    // The item below this list whose absolute path is path (a top-level item's path, then one name
    // per level); null when none.
    CBackupItem* itemAtAbsolutePath(const QString& path) const;

    // ---- History across the tree
    // Removes each item's first history entry with that archive index (every item below).
    void removeHistoryDataForBackupArchive(quint16 archiveIndex);
    // Appends the state "put into the archive, exists on disk" at that index to every item whose
    // last state differs, then clears the included-to-stream flags.
    void addHistoryDataForBackupArchive(quint16 archiveIndex);
    // Every item below: neither in that archive nor on disk (what lay below a folder that became
    // a file or a link).
    void addGoneHistory(quint16 archiveIndex);
    // Builds the history of items that have none from their last backup dates.
    void setLegacyHistory(CBackup* project);
    // Every item written to the running build's list gets that date as its last backup date.
    void setLastBackupDateToItems(const QDateTime& date);
    void clearIncludedToStreamFlag();
    // The members a full build's list would hold that tar takes as no folder: included, existing,
    // not removed items below that are not descended into (files, links, a link to a folder too),
    // without those the system exclude list leaves out. The build's own count of the files it
    // archived counts the same members.
    quint64 computeTotalFileCount();
    quint64 computeTotalFileCount(QStringList& systemExcludes);

    // ---- File lists for tar
    // Writes the included items (with their folders before them) for a build, each name as its
    // bytes followed by a NUL: tar reads it with --null --no-unquote --verbatim-files-from, so every
    // name is taken exactly as it stands. Incremental: only items changed since their last backup.
    // Returns the number of names written; totalSize adds the files' sizes.
    qint64 collectIncludedFilesToStream(QIODevice* stream, bool incremental, double& totalSize);
    qint64 collectIncludedFilesToStream(QIODevice* stream, bool incremental, double& totalSize,
                                        QStringList& systemExcludes);
    // Writes the items below for tar to extract (tar -x --no-wildcards -T list, read with its
    // default unquoting), one line each, parents before their children, each followed by the line
    // of its extended-attribute companion. onlyInArchive: only items put into archive k (an item
    // that was not is skipped with everything below it). changeFolders (without absolutePaths):
    // each top-level item is preceded by a "-C" line with the folder that holds it, so it goes
    // back to its place. absolutePaths: absolute paths (without the leading "/", as tar stores
    // them) instead of paths relative to that folder. Returns the number of items written; -1 with
    // error when a "-C" folder is refused: the list is then unusable.
    qint64 collectItemsForRestoreToStream(QIODevice* stream, bool recursive, bool changeFolders, quint16 archiveIndex,
                                          bool onlyInArchive, bool absolutePaths, QString* error = nullptr);
    // True when an item needs no place in an incremental build.
    static bool needExcludeFromIncrementalBackup(const CBackupItem* item);
    // Whether the system exclude list of the build (at most 500 patterns of 500 bytes) names the
    // path: "/..." entries by prefix, others anywhere in it; a trailing "/*" or "*" is dropped.
    static bool needExcludeBySystemExcludeList(const QString& absolutePath, const QStringList& list);

protected:
    // Entries of one folder read from disk (plain names, none of them a child already) as children
    // of parent, each at its sorted place, as one insertNewItem after another would place them.
    // One sort and one merge, whatever the folder's size.
    // Returns the number of children added.
    qsizetype insertNewEntries(QStringList names, CBackupItem* parent);

    // The project the items of this list belong to.
    virtual CBackup* itemsProject() = 0;

    std::vector<std::unique_ptr<CBackupItem>> m_children;
};
