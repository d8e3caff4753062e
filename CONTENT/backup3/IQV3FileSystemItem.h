#pragma once
// One node of the backup pane's source tree and of the restore sheet's version browser: a path (the
// full path at the top level, the own name below it), attribute bits, size and modification time,
// and the folder's children, which the node owns. A child only refers to its parent.
//
// Main thread only.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// What an entry of a folder shows, as read from disk: its name, its folder and package bits, its size
// and modification time.
struct IQV3FolderEntry {
    QString name;
    quint32 kind = 0;
    double size = 0;
    double modifyDate = 0;
    bool operator==(const IQV3FolderEntry&) const = default;
};

class IQV3FileSystemItem;

// Told of every change of a tree's rows made in place (a folder brought up to date with the disk):
// the rows first to last of a node's children.
class IQV3FileSystemTreeObserver {
public:
    virtual ~IQV3FileSystemTreeObserver() = default;
    virtual void childrenWillBeRemoved(IQV3FileSystemItem* parent, qsizetype first, qsizetype last) = 0;
    virtual void childrenRemoved() = 0;
    virtual void childrenWillBeInserted(IQV3FileSystemItem* parent, qsizetype first, qsizetype last) = 0;
    virtual void childrenInserted() = 0;
    // The rows' sizes or times changed (the top level for no parent).
    virtual void childrenChanged(IQV3FileSystemItem* parent, qsizetype first, qsizetype last) = 0;
};

class IQV3FileSystemItem {
public:
    // Attribute bits.
    static constexpr quint32 kFolder = 1;   // its children can be listed
    static constexpr quint32 kIncluded = 2; // check box on: backed up
    static constexpr quint32 kPackage = 4;  // a folder shown as one file, never expanded
    static constexpr quint32 kPartly = 8;   // with kIncluded: something below is excluded
    static constexpr quint32 kExpanded = 16;
    static constexpr quint32 kExists = 32;  // restore browser: the item exists in the version

    IQV3FileSystemItem() = default;
    // Virtual: the synchronisation analysis keeps nodes of its own kind in the children list.
    virtual ~IQV3FileSystemItem() = default;
    IQV3FileSystemItem(const QString& path, quint32 attr, double size, double modifyDate, IQV3FileSystemItem* parent);
    IQV3FileSystemItem(const IQV3FileSystemItem&) = delete;
    IQV3FileSystemItem& operator=(const IQV3FileSystemItem&) = delete;

    // A node for a path on disk: its folder and package bits, its size and modification time
    // (following a final symbolic link; 0 when they cannot be read). The stored path is the full path
    // at the top level (no parent), else the name.
    // entryExists: whether there is an entry at the path at all (also a link that leads nowhere).
    static std::unique_ptr<IQV3FileSystemItem> itemForPath(const QString& fullPath, const QString& storedPath,
                                                           IQV3FileSystemItem* parent, bool* entryExists = nullptr);
    // What such a node of the path shows (its bits, size and time), under the given name. Any thread.
    static IQV3FolderEntry entryOfPath(const QString& fullPath, const QString& name, bool* entryExists = nullptr);
    // The same of this node.
    IQV3FolderEntry entry() const { return {_path, _attr & (kFolder | kPackage), _size, _modifyDate}; }
    // Folder (1), plus package (4) for a folder that stands for one document; 0 when the path is no
    // folder. "/dev" and below are never packages.
    static quint32 attrOfPath(const QString& fullPath);
    // Folders that hold one document of ours: application and disk-image bundles.
    static bool isPackagePath(const QString& fullPath);
    // The pattern test of the hidden and exclude lists: a pattern ending in "*" matches every path
    // that begins with the pattern less its last two characters (a folder, a slash and a star match
    // the folder and everything below it; a lone "*" matches every path); a pattern beginning with
    // "/" matches that path only; any other pattern every path that ends with it; an empty one
    // nothing. YES at the first pattern that matches.
    static bool isPathInPatternList(const QString& path, const QStringList& patterns);

    // The full path: "Unknown path" without a stored path; the parent's path, "/" and the name below
    // the top level.
    QString path() const;
    // The same, with the top-level node giving only its last component.
    QString localPath() const;
    QString pathValue() const { return _path; }
    // The top-level node above this one (itself at the top level); the number of steps up.
    IQV3FileSystemItem* topLevelParentItemAndLevelNumber(qint64* level = nullptr);
    // The last component of the path ("Unknown" without one); the display name when it has one.
    QString name() const;

    quint32 attr() const { return _attr; }
    void setAttr(quint32 attr) { _attr = attr; }
    bool hasAttr(quint32 bits) const { return (_attr & bits) == bits; }
    void addAttr(quint32 bits) { _attr |= bits; }
    void removeAttr(quint32 bits) { _attr &= ~bits; }
    double size() const { return _size; }
    double modifyDate() const { return _modifyDate; }
    void setSize(double size) { _size = size; }
    void setModifyDate(double date) { _modifyDate = date; }
    IQV3FileSystemItem* parent() const { return _parent; }
    qint64 backup3Index() const { return _backup3Index; }
    void setBackup3Index(qint64 index) { _backup3Index = index; }
    QString displayName() const { return _displayName; }
    void setDisplayName(const QString& name) { _displayName = name; }
    qint64 backup3LocationTag() const { return _backup3LocationTag; }
    void setBackup3LocationTag(qint64 tag) { _backup3LocationTag = tag; }

    // ---- Children (owned)
    bool hasChildrenArray() const { return _hasChildren; }
    qsizetype childCount() const { return qsizetype(_children.size()); }
    IQV3FileSystemItem* childAt(qsizetype index) const;
    QList<IQV3FileSystemItem*> childrenArray() const;
    // Empties the list and marks it as made.
    void clearChildren();
    IQV3FileSystemItem* appendChild(std::unique_ptr<IQV3FileSystemItem> child);
    // Puts the child at the place; the children after it move one row down.
    IQV3FileSystemItem* insertChild(qsizetype index, std::unique_ptr<IQV3FileSystemItem> child);
    // Drops the children first to last (and everything below them).
    void removeChildren(qsizetype first, qsizetype last);
    // Drops the child (and everything below it); nothing when it is not a child.
    void removeChild(const IQV3FileSystemItem* child);
    qsizetype indexOfChild(const IQV3FileSystemItem* child) const;

private:
    QString _displayName;
    QString _path;
    quint32 _attr = 0;
    // The node's place in its parent's list (kept by the parent): the parent of a row is found
    // without a search.
    qint32 _row = -1;
    double _size = 0;
    double _modifyDate = 0;
    qint64 _backup3Index = 0;
    qint64 _backup3LocationTag = -1;
    IQV3FileSystemItem* _parent = nullptr;
    bool _hasChildren = false;
    std::vector<std::unique_ptr<IQV3FileSystemItem>> _children;
};

// The rows of a tree of such nodes, as the source tree and the version browser show them: the
// top-level nodes, the children of a folder read from disk when first asked for, and the paths of
// the folders the user expanded. Everything below a node that is not included shows unchecked.
class IQV3FileSystemTree {
public:
    // Makes the node of an entry (full path, stored path, parent) with its attribute bits.
    using ItemMaker = std::function<std::unique_ptr<IQV3FileSystemItem>(const QString& fullPath, const QString& storedPath,
                                                                        IQV3FileSystemItem* parent)>;
    explicit IQV3FileSystemTree(ItemMaker maker) : _maker(std::move(maker)) {}

    void clear()
    {
        _top.clear();
        ++_generation;
    }
    // Counts the times the tree was made anew (cleared).
    quint64 generation() const { return _generation; }
    IQV3FileSystemItem* appendTopLevel(std::unique_ptr<IQV3FileSystemItem> item);
    QList<IQV3FileSystemItem*> topLevelItems() const;
    bool isEmpty() const { return _top.empty(); }
    // The children of a node (the top level for none), read from disk when not read yet.
    qsizetype numberOfChildrenOfItem(IQV3FileSystemItem* item);
    IQV3FileSystemItem* childOfItem(qsizetype index, IQV3FileSystemItem* item);
    // Reads a folder node's entries again, sorted by name without regard to case, leaving out the
    // paths that match the hidden patterns.
    void fillFolder(IQV3FileSystemItem* item);
    void setHiddenPatterns(const QStringList& patterns) { _hidden = patterns; }
    static bool isItemExpandable(const IQV3FileSystemItem* item);

    // Expansion, remembered by path.
    void itemDidExpand(IQV3FileSystemItem* item);
    void itemWillCollapse(IQV3FileSystemItem* item);
    bool isPathExpanded(const QString& path) const { return _expandedAt.contains(path); }
    void addExpandedPath(const QString& path);
    void removeExpandedPath(const QString& path);
    // The paths in the order they were first expanded.
    QStringList expandedPaths() const;
    qsizetype expandedCount() const { return _expandedAt.size(); }
    // Expands again every node whose path was expanded before, reading what it needs.
    void expandItemsIfNeed();
    // Every row from the top: top-level nodes and the children of expanded nodes.
    QList<IQV3FileSystemItem*> visibleRows();

    // ---- Bringing the folders read so far up to date with the disk
    struct FolderListing {
        QString path;
        std::vector<IQV3FolderEntry> entries;
    };
    // What the tree shows of the disk: the top-level nodes (named by their full paths) and every
    // folder read so far with its entries, each folder before the folders below it.
    struct DiskSnapshot {
        quint64 generation = 0;
        QStringList hidden;
        std::vector<IQV3FolderEntry> topLevel;
        std::vector<FolderListing> folders;
    };
    // What differs on disk from a snapshot: the top-level nodes as they are now (changed when one is no
    // longer of its kind: the tree is then made anew), and the folders whose entries changed (with
    // their entries as they are now).
    struct DiskChanges {
        quint64 generation = 0;
        std::vector<IQV3FolderEntry> topLevel;
        bool topLevelChanged = false;
        std::vector<FolderListing> folders;
    };
    DiskSnapshot diskSnapshot() const;
    // Reads the snapshot's paths again; touches no node, so it runs on any thread. A stop that is set
    // ends the reading early (the changes found so far are not all there are).
    static DiskChanges diskChanges(const DiskSnapshot& snapshot, const std::atomic<bool>* stop = nullptr);
    // Brings each changed folder up to date row by row: rows whose entry is still there keep their
    // nodes (with what is open, checked and read below them), entries gone lose their rows, new ones
    // get rows at their sorted places, and changed sizes and times are told. False, and nothing done,
    // when the tree was made anew since the snapshot.
    bool applyDiskChanges(const DiskChanges& changes, IQV3FileSystemTreeObserver* observer);
    // A folder's entries as fillFolder reads them: sorted by name without regard to case, the paths
    // that match the hidden patterns left out. Any thread.
    static std::vector<IQV3FolderEntry> readFolderEntries(const QString& folder, const QStringList& hidden);

private:
    void mergeFolder(IQV3FileSystemItem* folder, const std::vector<IQV3FolderEntry>& entries,
                     IQV3FileSystemTreeObserver* observer);
    void expandChildrenOfItemIfNeed(IQV3FileSystemItem* item);
    void collectVisible(IQV3FileSystemItem* item, QList<IQV3FileSystemItem*>* rows);

    ItemMaker _maker;
    std::vector<std::unique_ptr<IQV3FileSystemItem>> _top;
    QStringList _hidden;
    quint64 _generation = 0;
    // The expanded paths in their order, with a gap where one was removed, and where each stands: an
    // expansion or a look-up costs the same however many folders are open.
    QStringList _expanded;
    QHash<QString, qsizetype> _expandedAt;
};
