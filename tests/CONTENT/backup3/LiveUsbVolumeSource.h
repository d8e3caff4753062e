#pragma once
#include "../volumes/LiveVolumeSource.h"

// The live mount table as the volume table, with one device (a loop volume of the test) taken for a
// USB disk, as a real USB stick would be. Device names of unmounted volumes come from the disk
// information, as in the application.
class LiveUsbVolumeSource : public locationtest::LiveVolumeSource {
public:
    QString usbDevice; // "loopN"
    bool hideUsb = false; // as a table that has not seen the device's mount yet
    QString hideBelow;    // the same for every mount below this folder

    QString volumeBSDNameByUUID(const QString& uuid, bool* isMounted) const override
    {
        return ILocationVolumeSource::volumeBSDNameByUUID(uuid, isMounted);
    }
    QStringList mountPointList() const override
    {
        QStringList list;
        for (const LocationVolumeItem& item : fresh().items)
            list.append(item.strMountPoint());
        return list;
    }

protected:
    void adjustItems(locationtest::FakeVolumeSource& fake) const override
    {
        for (LocationVolumeItem& item : fake.items) {
            if (!usbDevice.isEmpty() && item.device == usbDevice) {
                item.deviceKind = LocationVolumeItem::kKindUSB;
                item.flags |= LocationVolumeItem::kFlagRemovable;
            }
        }
        if (hideUsb)
            fake.items.removeIf([this](const LocationVolumeItem& item) { return item.device == usbDevice; });
        if (!hideBelow.isEmpty())
            fake.items.removeIf([this](const LocationVolumeItem& item) {
                return item.strMountPoint().startsWith(hideBelow + QLatin1Char('/'));
            });
    }
};
