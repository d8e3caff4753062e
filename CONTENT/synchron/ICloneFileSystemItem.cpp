#include "ICloneFileSystemItem.h"

ICloneFileSystemItem::ICloneFileSystemItem(const QString& path, quint32 attr, double size, double modifyDate,
                                           ICloneFileSystemItem* parent)
    : m_path(path)
    , m_attr(attr)
    , m_size(size)
    , m_modifyDate(modifyDate)
    , m_parent(parent)
{
}
