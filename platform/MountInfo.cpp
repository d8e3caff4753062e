/*
 * Turns a mount table entry into words to show: a title taken from the label or else the mount
 * point, and a fixed English word for the device kind.
 */
#include "MountInfo.h"

namespace platform {

QString MountInfo::displayName() const
{
    if (!label.isEmpty())
        return label;
    QString path = mountPoint;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // "/media/usb/" has become "/media/usb" by now; the last slash is at 6, so "usb" remains.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || path == QLatin1String("/"))
        return path;
    return path.mid(slash + 1);
}

QString MountInfo::kindName(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::Fixed:
        return QStringLiteral("fixed");
    case DeviceKind::Usb:
        return QStringLiteral("usb");
    case DeviceKind::Optical:
        return QStringLiteral("optical");
    case DeviceKind::DiskImage:
        return QStringLiteral("image");
    case DeviceKind::Network:
        return QStringLiteral("network");
    case DeviceKind::Other:
        break;
    }
    return QStringLiteral("other");
}

} // namespace platform
