#include "ILocationDiskImage.h"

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
