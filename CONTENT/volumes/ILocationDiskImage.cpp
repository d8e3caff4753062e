#include "ILocationDiskImage.h"

ILocationDiskImage::~ILocationDiskImage() = default;

bool ILocationDiskImage::attachDIWithPasswordComment(const QString&, QString* comment)
{
    if (comment)
        *comment = QStringLiteral("disk images cannot be attached here");
    return false;
}

qint32 ILocationDiskImage::detachDIWithWaiting(bool)
{
    return -1;
}
