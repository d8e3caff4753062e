/*
 * Works out its answers afresh on each call from the location's path: the names from the last
 * component, the mount point by asking the shared volume source, the size limit by reading the
 * bundle. Nothing is cached.
 */
#include "LocationDiskImage.h"

#include "ILocation.h"
#include "ILocationVolumeSource.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

LocationDiskImage::LocationDiskImage(const ILocation& location)
    : m_location(location)
{
}

QString LocationDiskImage::fileName() const
{
    QString path = m_location.getPathFromMountPoint();
    // QFileInfo gives an empty name for a path ending in "/", so the slashes go first.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFileInfo(path).fileName();
}

QString LocationDiskImage::name() const
{
    const QString file = fileName();
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    // "Backup.sparsebundle" gives "Backup"; a name whose only dot comes first, such as ".image",
    // stays whole.
    return dot > 0 ? file.left(dot) : file;
}

QString LocationDiskImage::imagePath() const
{
    return m_location.getUnverifiedFullPath();
}

QString LocationDiskImage::mountedContentPath() const
{
    const auto source = ILocationVolumeSource::shared();
    const QString path = imagePath();
    if (!source || path.isEmpty())
        return QString();
    const QString mountPoint = source->diskImageMountPoint(path);
    return mountPoint.isEmpty() ? QString() : mountPoint;
}

double LocationDiskImage::getDISizeLimitInGB() const
{
    const QString path = imagePath();
    if (path.isEmpty())
        return 0;
    QVariantMap info;
    if (!platform::PropertyList::readDictionary(QDir(path).filePath(QStringLiteral("info.plist")), &info))
        return 0;
    bool ok = false;
    const double bytes = info.value(QStringLiteral("size")).toDouble(&ok);
    // Decimal gigabytes: 250000000000 gives 250. A missing or non-numeric size gives 0.
    return ok ? bytes / 1e9 : 0;
}
