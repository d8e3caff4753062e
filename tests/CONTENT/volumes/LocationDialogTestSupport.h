#pragma once
// A location waited for by the wait-for-location dialog, and the mounts that may end the wait.
#include "ILocation.h"
#include "LocationTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace locationtest {

class LocationDialogTest : public ::testing::Test {
protected:
    // A USB location whose volume (UUID "AWAITED") is not mounted yet.
    ILocationPtr awaitedLocation()
    {
        const ILocationPtr location = ILocation::create();
        location->setDisplayName(QStringLiteral("Backup Stick"));
        location->setDeviceType(ldtUSB);
        location->setVolumeUUID(QStringLiteral("AWAITED"));
        location->setMountPoint(QStringLiteral("/media/u/Backup Stick"));
        location->setActive(false);
        return location;
    }

    void mountVolume(const QString& uuid)
    {
        LocationVolumeItem item = volumeItem(QStringLiteral("Volume ") + uuid, QStringLiteral("/media/u/") + uuid,
                                             QStringLiteral("sdz1"), LocationVolumeItem::kKindUSB);
        item.volumeUUID = uuid;
        source->items.append(item);
    }

    std::shared_ptr<FakeVolumeSource> source = std::make_shared<FakeVolumeSource>();
    ScopedVolumeSource installed{source};
};

} // namespace locationtest
