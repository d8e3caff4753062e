#pragma once
// One node of the analysis tree of a synchronisation project: an entry of the left folder, the right
// folder or both, with its kind, its check state, the marks of the latest listing and of the
// analysis run, and one icon a side. The root holds the two folders' paths; every other node knows
// only its name. Built on the shared node of file-system trees, so the tree's item model is the
// shared one: the name is the node's stored path, the folder bit the shared folder attribute and the
// check state the shared included and partly-included attributes.
//
// Main thread only.
#include "IQV3FileSystemItem.h"

#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <memory>

// Bits of the flag word.
inline constexpr quint64 AF_LEFT_EXISTS = 1;
inline constexpr quint64 AF_RIGHT_EXISTS = 2;
inline constexpr quint64 AF_COPY_TO_RIGHT = 4;
inline constexpr quint64 AF_COPY_TO_LEFT = 8;
inline constexpr quint64 AF_DELETE_LEFT = 16;
inline constexpr quint64 AF_DELETE_RIGHT = 32;
inline constexpr quint64 AF_LISTED = 64;
inline constexpr quint64 AF_FILES_NEED_PROCESS_LEFT = 1024;
inline constexpr quint64 AF_FILES_NEED_PROCESS_RIGHT = 4096;
// What an analysis finds; cleared together before an analysis and after a failed one.
inline constexpr quint64 AF_RESULT_MASK = AF_COPY_TO_RIGHT | AF_COPY_TO_LEFT | AF_DELETE_LEFT | AF_DELETE_RIGHT |
                                          AF_FILES_NEED_PROCESS_LEFT | AF_FILES_NEED_PROCESS_RIGHT;
static_assert(AF_RESULT_MASK == 5180);

// Check states.
inline constexpr qint32 kAnalyzeChecked = 1;
inline constexpr qint32 kAnalyzeUnchecked = 0;
inline constexpr qint32 kAnalyzeMixed = -1;

class IAnalyzeFileSystemItem : public IQV3FileSystemItem {
public:
    // Checked, no flags, no paths, no images, no children; "Noname" for a missing or empty name.
    IAnalyzeFileSystemItem(const QString& name, bool folder);
    static std::unique_ptr<IAnalyzeFileSystemItem> initWithNameFolder(const QString& name, bool folder)
    {
        return std::make_unique<IAnalyzeFileSystemItem>(name, folder);
    }

    QString name() const { return pathValue(); }
    bool isFolder() const { return hasAttr(kFolder); }
    bool isLink() const { return _link; }
    void setLink(bool link) { _link = link; }
    qint32 check() const;
    void setCheck(qint32 check);
    IAnalyzeFileSystemItem* parent() const { return static_cast<IAnalyzeFileSystemItem*>(IQV3FileSystemItem::parent()); }
    QList<IAnalyzeFileSystemItem*> childrenArray() const;
    QIcon leftImage() const { return _leftImage; }
    void setLeftImage(const QIcon& image) { _leftImage = image; }
    QIcon rightImage() const { return _rightImage; }
    void setRightImage(const QIcon& image) { _rightImage = image; }

    quint64 flags() const { return _flags; }
    void setFlagOn(quint64 bits) { _flags |= bits; }
    void setFlagOff(quint64 bits) { _flags &= ~bits; }
    // YES when any of the bits is set.
    bool isFlagOn(quint64 bits) const { return (_flags & bits) != 0; }

    // ---- Children (owned, in the order they were added)
    IAnalyzeFileSystemItem* addChild(std::unique_ptr<IAnalyzeFileSystemItem> child);
    void removeChild(IAnalyzeFileSystemItem* child);
    void removeChildren();
    IAnalyzeFileSystemItem* children() const { return childAtIndex(0); }
    IAnalyzeFileSystemItem* next() const;
    IAnalyzeFileSystemItem* childAtIndex(qsizetype index) const
    {
        return static_cast<IAnalyzeFileSystemItem*>(childAt(index));
    }
    IAnalyzeFileSystemItem* childWithNameEqualToString(const QString& name) const;
    // The child of that name and kind; none when there is none. Constant time, however many children.
    IAnalyzeFileSystemItem* childWithNameFolderLink(const QString& name, bool folder, bool link) const;
    // The folder's entries were read from disk at least once.
    bool isChildrenListed() const { return _childrenListed; }
    void setChildrenListed(bool listed) { _childrenListed = listed; }

    // ---- Paths: the local path joins the names from the top level down ("" at the root); the left
    // and right paths put the root's folder in front.
    QString localPath() const;
    QString leftPath() const;
    QString rightPath() const;
    void setLeftPath(const QString& path);
    void setRightPath(const QString& path);
    IAnalyzeFileSystemItem* root();

    // The node of a local path below this one: every matching node on the way gets the side bits;
    // with create, what is missing is made (a folder on the way, the entry of its kind at the end).
    // None for an empty path, or a missing node without create.
    IAnalyzeFileSystemItem* treeItemWithPathDirLinkLeftRightFlagCreate(const QString& localPath, bool dir, bool link,
                                                                      quint64 leftRightFlag, bool create);
    IAnalyzeFileSystemItem* createItemWithPathArrayFirstElementIndexDirLinkLeftRightFlag(const QStringList& components,
                                                                                         qsizetype first, bool dir,
                                                                                         bool link,
                                                                                         quint64 leftRightFlag);

private:
    static QString kindKey(const QString& name, bool folder, bool link);
    void indexChild(IAnalyzeFileSystemItem* child) const;

    bool _link = false;
    bool _childrenListed = false;
    quint64 _flags = 0;
    QString _leftPath;
    QString _rightPath;
    QIcon _leftImage;
    QIcon _rightImage;
    // The children by kind and name, made at the first look-up of a folder with many of them.
    mutable std::unique_ptr<QHash<QString, IAnalyzeFileSystemItem*>> _childIndex;
};
