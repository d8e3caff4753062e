/*
 * Gives the answers a disk image falls back on when its subclass does not override them: attaching
 * and detaching report failure, and the file-system code comes from the volume table by the
 * content's mount point.
 */
#include "ILocationDiskImage.h"

#include "ILocationVolumeSource.h"

ILocationDiskImage::~ILocationDiskImage() = default;

QString ILocationDiskImage::attachDIWithPasswordComment(const QString&, QString* comment)
{
    if (comment)
        *comment = QStringLiteral("disk images cannot be attached here");
    return QString();
}

qint32 ILocationDiskImage::detachDIWithWaiting(bool)
{
    return -1;
}

qint32 ILocationDiskImage::mountedContentFS() const
{
    const auto source = ILocationVolumeSource::shared();
    const QString content = mountedContentPath();
    if (!source || content.isEmpty())
        return 0;
    const auto item = source->itemWithMountPoint(content);
    return item ? item->fsType : 0;
}
