/*
 * Decides whether a folder's volume is of the FAT family. canHoldImages gathers up to three hints,
 * the statfs magic, the mount table's type and the type probed on a FUSE mount's device, and
 * isUnsuitable judges them without touching the system. A hint that cannot be had stays empty and
 * does not count against the volume.
 */
#include "HoldingVolume.h"

#include "BlockDevices.h"
#include "MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/vfs.h>

namespace platform {

namespace {

constexpr long MsdosMagic = 0x4d44;
constexpr long ExfatMagic = 0x2011BAB0;
constexpr long FuseMagic = 0x65735546;

bool isFatName(const QString& type)
{
    static const QStringList names = {QStringLiteral("vfat"), QStringLiteral("msdos"), QStringLiteral("fat"),
                                      QStringLiteral("umsdos"), QStringLiteral("exfat")};
    QString bare = type.toLower();
    // FUSE mounts may carry the driver's name after this prefix: "fuse.exfat" becomes "exfat" and
    // matches the list.
    if (bare.startsWith(QLatin1String("fuse.")))
        bare = bare.mid(5);
    return names.contains(bare) || bare == QLatin1String("fusefat") || bare == QLatin1String("exfat-fuse");
}

} // namespace

// Any one hint is enough. A "fuseblk" mount with "exfat" on its device is refused by the last
// test, while the same mount with "ntfs" passes.
bool HoldingVolume::isUnsuitable(long statfsType, const QString& mountType, const QString& deviceType)
{
    if (statfsType == MsdosMagic || statfsType == ExfatMagic)
        return true;
    if (isFatName(mountType))
        return true;
    // A FUSE block mount ("fuseblk") names no file system: the device says which one it is.
    return statfsType == FuseMagic && isFatName(deviceType);
}

bool HoldingVolume::canHoldImages(const QString& folder, QString* reason)
{
    const QByteArray encoded = QFile::encodeName(folder);
    struct statfs st {};
    if (::statfs(encoded.constData(), &st) != 0) {
        if (reason)
            *reason = QStringLiteral("Cannot examine the volume of %1: %2")
                          .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QString mountType;
    QString deviceType;
    MountTable table;
    MountTable::ReadOptions options;
    options.sizes = false;
    options.devices = false;
    // If the table cannot be loaded, the magic number alone decides.
    if (table.load(options)) {
        // Links are resolved so that the mount found is the one that really holds the folder; the
        // path is empty when it cannot be resolved, and then the folder is used as given.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (const auto mount = table.findContaining(canonical.isEmpty() ? folder : canonical)) {
            mountType = mount->fsType;
            // A source that starts with a slash is a path that can be probed; a network source
            // such as "host:dir" is not.
            if (long(st.f_type) == FuseMagic && mount->source.startsWith(QLatin1Char('/'))) {
                FileSystemProbe probe;
                if (BlockDevices::probeFile(mount->source, &probe))
                    deviceType = probe.type;
            }
        }
    }
    if (isUnsuitable(long(st.f_type), mountType, deviceType)) {
        // Without a mount type only the magic number can have led here, hence the general name
        // FAT.
        if (reason)
            *reason = QStringLiteral("The volume of %1 (%2) cannot hold sparse disk images")
                          .arg(folder, mountType.isEmpty() ? QStringLiteral("FAT") : mountType);
        return false;
    }
    return true;
}

} // namespace platform
