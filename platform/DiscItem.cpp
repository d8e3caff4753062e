/*
 * Builds and edits the tree of files and folders meant for a disc. Nodes come from factories that
 * check the path or name and return null on refusal. Ownership runs downwards: m_children holds
 * shared pointers and m_parent a weak one, so parent and child do not keep each other alive.
 * addChild() and removeChild() change both sides together, and makeVirtual() fills a real folder
 * through the same factories and addChild().
 */
#include "DiscItem.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

DiscItem::DiscItem(Kind kind, bool isVirtual, const QString& name, const QString& path)
    : m_kind(kind)
    , m_virtual(isVirtual)
    , m_name(name)
    , m_path(path)
{
}

bool DiscItem::isValidName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

DiscItem::Ptr DiscItem::fileWithPath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return nullptr;
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    if (!info.exists() || !info.isFile() || !isValidName(info.fileName()))
        return nullptr;
    // The constructor is private, so std::make_shared cannot reach it.
    return Ptr(new DiscItem(Kind::File, false, info.fileName(), clean));
}

DiscItem::Ptr DiscItem::folderWithPath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return nullptr;
    // Removes a trailing slash, since "/a/b/" would otherwise have an empty file name. "/" stays
    // as it is and is refused by isValidName() below.
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    if (!info.exists() || !info.isDir() || !isValidName(info.fileName()))
        return nullptr;
    return Ptr(new DiscItem(Kind::Folder, false, info.fileName(), clean));
}

DiscItem::Ptr DiscItem::virtualFolderWithName(const QString& name)
{
    if (!isValidName(name))
        return nullptr;
    return Ptr(new DiscItem(Kind::Folder, true, name, QString()));
}

bool DiscItem::setBaseName(const QString& name)
{
    if (!isValidName(name))
        return false;
    const Ptr owner = parent();
    if (owner) {
        const Ptr other = owner->childNamed(name);
        // Finding this node itself is no clash, so setting the present name again succeeds.
        if (other && other.get() != this)
            return false;
    }
    // Only the name on the disc changes; m_path still points at the real source.
    m_name = name;
    return true;
}

bool DiscItem::makeVirtual()
{
    if (m_kind != Kind::Folder)
        return false;
    if (m_virtual)
        return true;
    QDir dir(m_path);
    if (!dir.exists() || !dir.isReadable())
        return false;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    QList<Ptr> found;
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        Ptr child = entry.isDir() ? folderWithPath(path) : fileWithPath(path);
        // Entries that are neither file nor folder, such as sockets or dangling links, give null
        // and are left out.
        if (child)
            found << child;
    }
    // Must come before the loop, because addChild() refuses a parent that is not virtual.
    m_virtual = true;
    for (const Ptr& child : found)
        addChild(child);
    return true;
}

DiscItem::Ptr DiscItem::childNamed(const QString& name) const
{
    for (const Ptr& child : m_children) {
        if (child->m_name == name)
            return child;
    }
    return nullptr;
}

bool DiscItem::addChild(const Ptr& argument)
{
    // The argument may refer to an entry in the old parent's list, which removeChild() changes;
    // this copy keeps the node alive.
    const Ptr child = argument;
    if (!child || !isFolder() || !m_virtual || child.get() == this)
        return false;
    // Adding an ancestor would close a ring of shared pointers that is never freed.
    for (Ptr up = parent(); up; up = up->parent()) {
        if (up == child)
            return false;
    }
    if (const Ptr old = child->parent()) {
        // Already a child here: it keeps its place in the list.
        if (old.get() == this)
            return true;
        old->removeChild(child);
    }
    m_children.append(child);
    child->m_parent = weak_from_this();
    return true;
}

bool DiscItem::removeChild(const Ptr& child)
{
    // The argument may be a reference into our own list: hold the node while it is taken out.
    const Ptr node = child;
    if (!node)
        return false;
    const qsizetype i = m_children.indexOf(node);
    if (i < 0)
        return false;
    m_children.removeAt(i);
    node->m_parent.reset();
    return true;
}

qint64 DiscItem::fileSize() const
{
    if (m_kind != Kind::File)
        return 0;
    const QFileInfo info(m_path);
    if (!info.exists() || !info.isFile())
        return -1;
    return info.size();
}

qint64 DiscItem::sizeOnDisc() const
{
    const qint64 bytes = fileSize();
    // Passes 0 and -1 through; rounding would turn -1 into 0 and hide the failure.
    if (bytes <= 0)
        return bytes;
    // Rounds up to whole sectors: 1 gives 2048, 2048 stays 2048 and 2049 gives 4096.
    return (bytes + SectorSize - 1) / SectorSize * SectorSize;
}

} // namespace platform
