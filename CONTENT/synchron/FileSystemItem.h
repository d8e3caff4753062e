#pragma once
// One node of a lazily listed tree of a folder on disk. A node can carry the root of a second tree
// (the counterpart folder of a synchronisation); while the comparison switch is on, each new child
// is compared with the node at the same relative path of the counterpart tree by modification date.
// The switch starts off. Main thread only.
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class FileSystemItem {
public:
    // Comparison results.
    static constexpr int kSyncTypeSame = 1;       // the counterpart has the same modification date
    static constexpr int kSyncTypeDiffers = 6;    // the dates differ
    static constexpr int kSyncTypeNoCounterpart = 7;

    // A new root for the folder; an empty path means "/".
    static std::unique_ptr<FileSystemItem> rootItem(const QString& path);
    // The node for the path below the parent (none for a root, which keeps the full path).
    FileSystemItem(const QString& path, FileSystemItem* parent);
    ~FileSystemItem();

    // The global comparison switch.
    static bool needFullAnalyze();
    static void setNeedFullAnalyze(bool on);

    // The children, listed once from disk (names beginning with "." left out); none for a node that
    // is not an existing folder.
    const std::vector<std::unique_ptr<FileSystemItem>>* children();
    void addChildItem(std::unique_ptr<FileSystemItem> child);
    FileSystemItem* childAtIndex(int index);
    // The number of children; -1 when the node is not a folder.
    int numberOfChildren();
    FileSystemItem* childForPath(const QString& name);
    // The node of the tree below the root at those path components; none when one is missing.
    static FileSystemItem* fileSystemItemForRootItemPath(FileSystemItem* root, const QStringList& components);
    // 0 when the relative paths differ; else 1 when the modification dates (links followed) differ,
    // 2 when they are equal.
    int compare(const FileSystemItem& other) const;

    // The name; at the root the full folder path.
    QString relativePath() const { return m_parent ? m_name : m_srcFolder; }
    // Path relative to the root ("" at the root).
    QString rootPath() const { return _rootPath; }
    QString fullPath() const;
    QString displayName() const { return m_name; }
    FileSystemItem* parent() const { return m_parent; }
    int syncType() const { return _syncType; }
    void setSyncType(int type) { _syncType = type; }
    // The counterpart root; not owned (its owner keeps it as long as this tree).
    FileSystemItem* syncRootItem() const { return _syncRootItem; }
    void setSyncRootItem(FileSystemItem* root) { _syncRootItem = root; }
    bool isSyncTypeByRoot() const { return _bSyncTypeByRoot; }
    void setSyncTypeByRoot(bool byRoot) { _bSyncTypeByRoot = byRoot; }
    QString description() const;

private:
    QString m_name;
    QString _rootPath;
    FileSystemItem* m_parent = nullptr;
    FileSystemItem* _syncRootItem = nullptr;
    std::unique_ptr<std::vector<std::unique_ptr<FileSystemItem>>> m_children;
    QString m_srcFolder;
    int _syncType = 0;
    bool _bSyncTypeByRoot = false;
};
