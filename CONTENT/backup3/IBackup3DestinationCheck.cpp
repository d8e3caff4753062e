#include "IBackup3DestinationCheck.h"

#include "MountTable.h"
#include "platform/NetworkMounts/NetworkMounts.h"

#include <optional>

namespace {

// The mounted volume that holds the path; with devices, its identity read from the device too.
std::optional<platform::MountInfo> mountHolding(const QString& path, bool devices, QString* why)
{
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    options.devices = devices;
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
        const auto mount = mountHolding(path, true, why);
        if (!mount)
            return false;
        volume->mountPoint = mount->mountPoint;
        volume->uuid = mount->uuid;
        volume->mountId = mount->mountId;
        volume->shareUrl = platform::NetworkMounts::urlForMount(*mount);
        return true;
    }

    bool mountPointHoldingPath(const QString& path, QString* mountPoint, QString* why) const override
    {
        const auto mount = mountHolding(path, false, why);
        if (!mount)
            return false;
        *mountPoint = mount->mountPoint;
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
        return mount && mount->mountPoint == volume.mountPoint;
    }
};

} // namespace

IBackup3DestinationCheck::~IBackup3DestinationCheck() = default;

bool IBackup3DestinationCheck::mountPointHoldingPath(const QString& path, QString* mountPoint, QString* why) const
{
    Volume volume;
    if (!volumeHoldingPath(path, &volume, why))
        return false;
    *mountPoint = volume.mountPoint;
    return true;
}

IBackup3DestinationCheck& IBackup3DestinationCheck::shared()
{
    static LiveDestinationCheck check;
    return check;
}
