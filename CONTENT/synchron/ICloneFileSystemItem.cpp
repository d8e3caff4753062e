/*
 * Builds a clone tree node, taking the start of its name from the caller or, in the shorter form,
 * finding it behind the last slash.
 */
#include "ICloneFileSystemItem.h"

// Without a slash lastIndexOf() gives -1, so the name begins at 0 and is the whole path.
ICloneFileSystemItem::ICloneFileSystemItem(const QString& path, quint32 attr, double size, double modifyDate,
                                           ICloneFileSystemItem* parent)
    : ICloneFileSystemItem(path, path.lastIndexOf(QLatin1Char('/')) + 1, attr, size, modifyDate, parent)
{
}

ICloneFileSystemItem::ICloneFileSystemItem(const QString& path, qsizetype nameAt, quint32 attr, double size,
                                           double modifyDate, ICloneFileSystemItem* parent)
    : m_path(path)
    , m_attr(attr)
    , m_nameAt(qint32(qBound<qsizetype>(0, nameAt, path.size())))
    , m_size(size)
    , m_modifyDate(modifyDate)
    , m_parent(parent)
{
}
