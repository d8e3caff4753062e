/*
 * Finds the mounted volume that holds a folder and judges whether it is the one a destination
 * location expects. The live check reads the mount table anew on each call and keeps no state. The
 * judgement in expectedVolume is built on the virtual volumeHoldingPath, so another check that
 * supplies its own volumes is judged by the same rules. A volume found this way carries its mount
 * id, which isStillMounted later looks up to notice that the mount has gone or changed.
 */
#include "IBackup3DestinationCheck.h"

#include "ILocation.h"
#include "MountTable.h"
#include "platform/NetworkMounts/NetworkMounts.h"

#include <QDir>

#include <optional>

namespace {

// The mounted volume that holds the path, its identity read from the device.
std::optional<platform::MountInfo> mountHolding(const QString& path, QString* why)
{
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    options.onlyHolding = path;
    if (!table.load(options)) {
        *why = QStringLiteral("the table of mounted volumes cannot be read");
        return std::nullopt;
    }
    auto mount = table.findContaining(path);
    if (!mount)
        *why = QStringLiteral("no mounted volume holds \"%1\"").arg(path);
    return mount;
}

class LiveDestinationCheck : public IBackup3DestinationCheck {
public:
    bool volumeHoldingPath(const QString& path, Volume* volume, QString* why) const override
    {
        const auto mount = mountHolding(path, why);
        if (!mount)
            return false;
        volume->mountPoint = mount->mountPoint;
        volume->uuid = mount->uuid;
        volume->mountId = mount->mountId;
        volume->shareUrl = platform::NetworkMounts::urlForMount(*mount);
        return true;
    }

    bool isStillMounted(const Volume& volume) const override
    {
        platform::MountTable table;
        platform::MountReadOptions options;
        options.sizes = false;
        options.devices = false;
        if (!table.load(options))
            return true;
        const auto mount = table.findById(volume.mountId);
        // Both must agree. The kernel may give a freed id to another mount, and the mount point
        // alone would also fit a different volume mounted there later.
        return mount && mount->mountPoint == volume.mountPoint;
    }
};

} // namespace

IBackup3DestinationCheck::~IBackup3DestinationCheck() = default;

// The tests run from mount point to UUID to share address, and the first mismatch decides the
// result and the reason in *why. A null location expects nothing, so it fails only when a name is
// required.
IBackup3DestinationCheck::Match IBackup3DestinationCheck::expectedVolume(const ILocation* location,
                                                                         const QString& folder, bool nameRequired,
                                                                         Volume* volume, QString* why) const
{
    Volume mount;
    // *volume stays untouched on Unknown. For every later result, mismatches included, it holds
    // the volume that was found.
    if (!volumeHoldingPath(folder, &mount, why))
        return Match::Unknown;
    *volume = mount;
    const QString expectedPoint = location ? location->getMountPoint() : QString();
    // Both paths are cleaned first, so "/mnt/disk/" equals "/mnt/disk". If "/mnt/disk" is expected
    // but only its empty folder exists, the volume found is the one mounted at "/", and the run
    // gets NotMounted.
    if (!expectedPoint.isEmpty() && QDir::cleanPath(expectedPoint) != QDir::cleanPath(mount.mountPoint)) {
        *why = QStringLiteral("\"%1\" is not mounted (the folder belongs to \"%2\")").arg(expectedPoint, mount.mountPoint);
        return Match::NotMounted;
    }
    const QString expectedUuid = location ? location->getVolumeUUID() : QString();
    // The UUIDs are compared only when both are known; a volume that has none is left to the
    // remaining tests.
    if (!expectedUuid.isEmpty() && !mount.uuid.isEmpty()
        && expectedUuid.compare(mount.uuid, Qt::CaseInsensitive) != 0) {
        *why = QStringLiteral("the volume at \"%1\" is not the expected one").arg(mount.mountPoint);
        return Match::OtherVolume;
    }
    const QString url = location ? location->getURLStr() : QString();
    const qint32 kind = location ? location->getDeviceType() : qint32(ldtNone);
    // A destination counts as a share by its device type or, whatever its type, by a URL whose
    // scheme has a mounter.
    if (kind == ldtNetwork || kind == ldtNetworkURL
        || (!url.isEmpty() && platform::NetworkMounts::mounterForScheme(platform::ShareAddress::schemeOfURL(url)))) {
        // A share is there only where it is mounted as that share: a folder of the same path on
        // another volume (the system disk) is not it.
        const ILocationPtr mounted = ILocation::create();
        // The mounted share is dressed as a temporary location, so that isEqualToLocationVolume
        // can compare the two. An empty address on either side counts as a mismatch.
        mounted->setDeviceType(ldtNetworkURL);
        mounted->setURLStr(mount.shareUrl);
        if (url.isEmpty() || mount.shareUrl.isEmpty() || !mounted->isEqualToLocationVolume(location)) {
            QString host;
            QString sharePath;
            platform::ShareAddress::hostAndPathOfURL(url, &host, &sharePath);
            *why = QStringLiteral("the share \"%1%2\" is not mounted at \"%3\"").arg(host, sharePath, folder);
            return Match::NotTheShare;
        }
    } else if (nameRequired && expectedPoint.isEmpty() && expectedUuid.isEmpty()) {
        // Nothing names the volume, so nothing can tell it from the system disk.
        *why = QStringLiteral("the destination names neither the mount point nor the UUID of its volume");
        return Match::Unnamed;
    }
    return Match::Expected;
}

IBackup3DestinationCheck& IBackup3DestinationCheck::shared()
{
    static LiveDestinationCheck check;
    return check;
}
