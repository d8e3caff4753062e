// What counts as external storage for "Run when an external storage is mounted": the volumes the
// mount table describes, through the table of mounted volumes, to a project's destination. A disk
// on a USB bus, a removable disk and a hot-pluggable one (eSATA, Thunderbolt, an SD card) count,
// whatever the bus; a fixed disk and a disk image do not. The box's tool tip says why it is off.
#include "Backup3TestSupport.h"

#include "../volumes/FakeMountSource.h"

#include "IBackup3PropertiesController.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "VolumeBaseLocationSource.h"

#include "platform/MountInfo.h"

#include <gtest/gtest.h>

using namespace backup3test;
using platform::DeviceKind;

namespace {

class ExternalStorage : public Backup3Fixture {};

TEST_F(ExternalStorage, RemovableOrHotPluggableDisksCountWhateverTheirBus)
{
    const struct {
        const char* name;
        DeviceKind kind;
        bool usb;
        bool removable;
        bool hotplug;
        bool external;
    } cases[] = {
        {"USB disk", DeviceKind::Usb, true, false, false, true},
        {"USB stick", DeviceKind::Usb, true, true, false, true},
        {"eSATA disk", DeviceKind::Fixed, false, false, true, true},
        {"SD card", DeviceKind::Fixed, false, true, true, true},
        {"removable medium", DeviceKind::Fixed, false, true, false, true},
        {"internal disk", DeviceKind::Fixed, false, false, false, false},
        {"disk image", DeviceKind::DiskImage, false, false, false, false},
    };
    QList<VolumeSourceEntry> entries;
    int id = 40;
    for (const auto& c : cases) {
        platform::MountInfo mount;
        mount.mountId = ++id;
        mount.mountPoint = QStringLiteral("/media/ann/") + QString::fromLatin1(c.name);
        mount.source = QStringLiteral("/dev/sdx%1").arg(id);
        mount.deviceName = QStringLiteral("sdx%1").arg(id);
        mount.fsType = QStringLiteral("ext4");
        mount.kind = c.kind;
        mount.usb = c.usb;
        mount.removable = c.removable;
        mount.hotplug = c.hotplug;
        mount.uuid = QStringLiteral("5EC0%1-0000-4000-8000-000000000000").arg(id);
        mount.sizesKnown = true;
        mount.writable = true;
        mount.totalBytes = 1000000000;
        mount.freeBytes = mount.availableBytes = 500000000;
        entries << LinuxVolumeSource::entryFromMount(mount);
    }
    auto* source = new FakeMountSource;
    source->setEntries(entries);
    IVolumeBase table{std::unique_ptr<IVolumeSource>(source)};
    ASSERT_TRUE(table.fill());
    IVolumeBase::setShared(&table);
    ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(table));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IBackup3 project;
        ILocationPtr dest = ILocation::create();
        ASSERT_TRUE(dest->setupWithPath(QStringLiteral("/media/ann/") + QString::fromLatin1(c.name) + QStringLiteral("/Backups")));
        project.setDestLocation(dest);
        EXPECT_EQ(project.removableLocationCountWithExtDest(nullptr), c.external ? 1 : 0);
        EXPECT_EQ(dest->getDeviceType() == ldtUSB, c.external);
    }
    ILocationVolumeSource::setShared(nullptr);
    IVolumeBase::setShared(nullptr);

    // The box says what it does when on, and why it is off.
    EXPECT_EQ(IBackup3PropertiesController::processOnMountToolTip(true),
              QStringLiteral("Run the scheduled task when an external storage is mounted"));
    EXPECT_TRUE(IBackup3PropertiesController::processOnMountToolTip(false).startsWith(
        QStringLiteral("Off: neither the destination nor a source is on an external storage")));
}

} // namespace
