#pragma once
// One node of the clone tree: a file or folder of the clone source with its attribute bits, size and
// modification time, its parent and (once its level was read) its children, which it owns. Where its
// name begins in its full path is known from its listing, so a row shows the name without a search.
// Main thread only.
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

// Attribute bits of a node.
enum CloneItemAttr : quint32 {
    ciaFolder = 1,          // a directory: can have children
    ciaIncluded = 2,        // its check box is on
    ciaPackage = 4,         // a directory shown as one file, never expanded
    ciaPartlyExcluded = 8,  // included, but some path below it is excluded (mixed check box)
    ciaExpanded = 16,       // its row is expanded
};

class ICloneFileSystemItem {
public:
    using Children = std::vector<std::unique_ptr<ICloneFileSystemItem>>;

    ICloneFileSystemItem() = default;
    ICloneFileSystemItem(const QString& path, quint32 attr, double size, double modifyDate,
                         ICloneFileSystemItem* parent);
    // nameAt: where the last part of the path begins.
    ICloneFileSystemItem(const QString& path, qsizetype nameAt, quint32 attr, double size, double modifyDate,
                         ICloneFileSystemItem* parent);

    // The full path; "Unknown path" without one.
    QString path() const { return m_path.isEmpty() ? QStringLiteral("Unknown path") : m_path; }
    // The last part of the path ("Unknown path" without one).
    QString name() const { return m_path.isEmpty() ? QStringLiteral("Unknown path") : m_path.sliced(m_nameAt); }
    // The same, without a copy (valid while the node lives and its path stays).
    QStringView nameView() const { return QStringView(m_path).sliced(m_nameAt); }
    quint32 attr() const { return m_attr; }
    void setAttr(quint32 attr) { m_attr = attr; }
    bool hasAttr(quint32 bits) const { return (m_attr & bits) != 0; }
    void addAttr(quint32 bits) { m_attr |= bits; }
    void clearAttr(quint32 bits) { m_attr &= ~bits; }
    double size() const { return m_size; }
    double modifyDate() const { return m_modifyDate; }
    ICloneFileSystemItem* parent() const { return m_parent; }
    // None until the node's level was read.
    Children* childrenArray() const { return m_childrenArray.get(); }
    void setChildrenArray(std::unique_ptr<Children> children) { m_childrenArray = std::move(children); }
    // The node's place among its siblings, as its level was read; -1 before.
    int row() const { return m_row; }
    void setRow(int row) { m_row = row; }

private:
    QString m_path;
    quint32 m_attr = 0;
    qint32 m_nameAt = 0;
    double m_size = 0;
    double m_modifyDate = 0;
    ICloneFileSystemItem* m_parent = nullptr;
    int m_row = -1;
    std::unique_ptr<Children> m_childrenArray;
};
