#include "ICloneFileSystemItem.h"

ICloneFileSystemItem::ICloneFileSystemItem(const QString& path, quint32 attr, double size, double modifyDate,
                                           ICloneFileSystemItem* parent)
    : ICloneFileSystemItem(path, path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), attr, size, modifyDate, parent)
{
}

ICloneFileSystemItem::ICloneFileSystemItem(const QString& path, const QString& name, quint32 attr, double size,
                                           double modifyDate, ICloneFileSystemItem* parent)
    : m_path(path)
    , m_name(name)
    , m_attr(attr)
    , m_size(size)
    , m_modifyDate(modifyDate)
    , m_parent(parent)
{
}
