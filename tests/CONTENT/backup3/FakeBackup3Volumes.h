#pragma once
// Mounted volumes that the test writes, for a run's destination check and its volume-table refresh:
// "mounting" a folder makes it a volume of its own (with a UUID and a mount id), "unmounting" takes
// it away again. Folders below no such volume belong to no mounted volume.
#include "IBackup3DestinationCheck.h"
#include "IBackup3VolumeTable.h"

#include "platform/MountTable.h"

#include <QList>

#include <functional>

namespace backup3test {

struct FakeBackup3Volumes : IBackup3DestinationCheck, IBackup3VolumeTable {
    QList<Volume> mounted;
    int nextMountId = 100;
    int refreshes = 0;
    std::function<void()> onRefresh;

    Volume mount(const QString& mountPoint, const QString& uuid)
    {
        const Volume volume{mountPoint, uuid, nextMountId++, QString()};
        mounted.append(volume);
        return volume;
    }
    // A network share mounted at the folder: no UUID, the share's URL as its source.
    Volume mountShare(const QString& mountPoint, const QString& shareUrl)
    {
        Volume volume{mountPoint, QString(), nextMountId++, shareUrl};
        mounted.append(volume);
        return volume;
    }
    void unmount(const QString& mountPoint)
    {
        mounted.removeIf([&](const Volume& v) { return v.mountPoint == mountPoint; });
    }

    bool volumeHoldingPath(const QString& path, Volume* volume, QString* why) const override
    {
        const Volume* found = nullptr;
        for (const Volume& v : mounted)
            if (platform::MountTable::isPathUnder(path, v.mountPoint)
                && (!found || v.mountPoint.size() > found->mountPoint.size()))
                found = &v;
        if (!found) {
            *why = QStringLiteral("no mounted volume holds \"%1\"").arg(path);
            return false;
        }
        *volume = *found;
        return true;
    }
    bool isStillMounted(const Volume& volume) const override
    {
        for (const Volume& v : mounted)
            if (v.mountId == volume.mountId && v.mountPoint == volume.mountPoint)
                return true;
        return false;
    }
    void refresh() override
    {
        ++refreshes;
        if (onRefresh)
            onRefresh();
    }
};

} // namespace backup3test
