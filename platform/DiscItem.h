#pragma once
// One node of the folder tree that is laid out for a disc before it is burnt: a file (a real file on
// disk), a real folder (taken with all it holds), or a virtual folder (a name and the children it
// was given). A real folder made virtual holds its real files and folders as children.
//
// Nodes are shared: a child belongs to one parent at a time; adding it elsewhere takes it from the
// parent it had. Names on the disc are single path components.
#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace platform {

// File systems written for a node (bits).
enum DiscFileSystemMask : int {
    DiscFSISO9660 = 1,
    DiscFSJoliet = 2,
    DiscFSUDF = 4,
    DiscFSHFSPlus = 8,
};

class DiscItem : public std::enable_shared_from_this<DiscItem> {
public:
    using Ptr = std::shared_ptr<DiscItem>;
    enum class Kind { File, Folder };

    // Null when the path is not absolute or names no file (a symbolic link counts as its target).
    static Ptr fileWithPath(const QString& path);
    // Null when the path is not absolute or names no folder.
    static Ptr folderWithPath(const QString& path);
    // Null for a name that is not one path component.
    static Ptr virtualFolderWithName(const QString& name);

    static bool isValidName(const QString& name);

    Kind kind() const { return m_kind; }
    bool isFile() const { return m_kind == Kind::File; }
    bool isFolder() const { return m_kind == Kind::Folder; }
    bool isVirtual() const { return m_virtual; }

    // The name on the disc: the last component of the real path, or the virtual folder's name.
    QString baseName() const { return m_name; }
    bool setBaseName(const QString& name);
    // The real file or folder; empty for a folder that was made virtual from nothing.
    QString sourcePath() const { return m_path; }

    int explicitFilesystemMask() const { return m_mask; }
    void setExplicitFilesystemMask(int mask) { m_mask = mask; }

    // Turns a real folder into a virtual one holding the folder's entries (files and real folders,
    // sorted by name; symbolic links are taken as what they point at). False for a file or when
    // the folder cannot be read; a virtual folder answers true and stays as it is.
    bool makeVirtual();

    // Children of a virtual folder; a file or a real folder has none to give.
    const QList<Ptr>& children() const { return m_children; }
    qsizetype count() const { return m_children.size(); }
    bool isEmpty() const { return m_children.isEmpty(); }
    Ptr childNamed(const QString& name) const;
    // A virtual folder only; false for a null child, the folder itself or one of its ancestors.
    bool addChild(const Ptr& child);
    bool removeChild(const Ptr& child);
    Ptr parent() const { return m_parent.lock(); }

    // Bytes the file takes on a disc: its size (links followed) rounded up to whole 2048-byte
    // sectors. 0 for folders; -1 when the file can no longer be read.
    qint64 sizeOnDisc() const;
    // The file's own size in bytes (links followed); -1 when it can no longer be read.
    qint64 fileSize() const;

    static constexpr qint64 SectorSize = 2048;

private:
    DiscItem(Kind kind, bool isVirtual, const QString& name, const QString& path);

    Kind m_kind;
    bool m_virtual;
    QString m_name;
    QString m_path;
    int m_mask = 0;
    QList<Ptr> m_children;
    std::weak_ptr<DiscItem> m_parent;
};

} // namespace platform
