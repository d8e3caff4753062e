// The table of mounted volumes on this system's own mount table: a fixture table, and real loop,
// tmpfs and FUSE mounts made by the test (root only) in a mount namespace of its own.
#include "ILocation.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "ScopedImages.h"
#include "TestSupport.h"
#include "VolumeBaseLocationSource.h"

#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/statvfs.h>

namespace {

// Resolves links and relative parts, so two spellings of one path compare equal. Qt returns an
// empty string here when the file does not exist.
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// Looks a record up by the file URL of its mount point, the form the table is asked in, so callers
// can pass plain paths. The result tests false when no volume is mounted exactly there. The
// temporary URL text lives until the call has returned.
VolumeBaseItemRef recordAt(const IVolumeBase& base, const QString& mountPoint)
{
    return base.itemWithMountPointURL(VolumeBaseItem::fileURLTextForPath(mountPoint).constData());
}

// The points come in the order of sortedItems(), so callers either sort them again or only ask
// whether one is contained.
QStringList mountPointsOf(const IVolumeBase& base)
{
    QStringList points;
    for (const VolumeBaseItemRef& item : base.sortedItems())
        points << item->strMountPoint();
    return points;
}

// Base of the tests that mount real volumes. A skip or a fatal failure in SetUp keeps the test
// body from running, so no body mounts anything outside the private namespace. The tests that read
// a fixture table do without this class and need no root.
class LiveVolumeTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root";
        // Mounts of other processes must not count here, and ours stay private.
        QString error;
        ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
    }
};

} // namespace

TEST(LinuxVolumeSource, ATableFromAMountinfoFile)
{
    // The source has to be set up before it is moved into the base, because the local pointer is
    // empty afterwards.
    auto source = std::make_unique<LinuxVolumeSource>();
    platform::MountReadOptions options;
    // The expectations below rest on the text of the table alone, so neither sizes nor devices are
    // read for its entries.
    options.sizes = false;
    options.devices = false;
    source->setReadOptions(options);
    source->setTablePath(testsupport::fixturePath(QStringLiteral("mountinfo/desktop.mountinfo")));
    IVolumeBase base(std::move(source));
    ASSERT_TRUE(base.fill());

    QStringList points = mountPointsOf(base);
    // Sorted by character code, so the order matches the literal list below: "Photos\Old" comes
    // before "USB STICK" because P is less than U.
    points.sort();
    // Pseudo file systems, tmpfs, the runtime folders (but /run/media) and covered mounts are left
    // out; the home partition stays.
    EXPECT_EQ(points, (QStringList{"/", "/boot/efi", "/home", "/media/cdrom0", "/run/media/user/Photos\\Old",
                                   "/run/media/user/USB STICK", "/srv/data"}));
    // Device names are kept without the leading /dev/.
    EXPECT_EQ(base.rootDevice(), "nvme0n1p2");
    EXPECT_FALSE(base.isRootSnapshot());
    const VolumeBaseItemRef stick = recordAt(base, "/run/media/user/USB STICK");
    ASSERT_TRUE(stick);
    EXPECT_EQ(stick->device, "sdb1");
    EXPECT_EQ(stick->name, "USB STICK");
    EXPECT_EQ(stick->fsType, vfsMSDOS);
    // The C++ literal stands for one backslash. The kernel writes a blank in mountinfo as \040 and
    // a backslash as \134, so this record and the one with the blank are only found if such
    // escapes are decoded.
    const VolumeBaseItemRef photos = recordAt(base, "/run/media/user/Photos\\Old");
    ASSERT_TRUE(photos);
    EXPECT_TRUE(photos->hasFlag(vifReadOnly));
    EXPECT_EQ(recordAt(base, "/home")->fsType, vfsBtrfs);
}

TEST(LinuxVolumeSource, ChangesAreComparedByMountId)
{
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    options.devices = false;
    ASSERT_TRUE(table.loadFile(testsupport::fixturePath(QStringLiteral("mountinfo/desktop.mountinfo")), options));
    // The two lists differ in exactly three ways: one entry is removed, one keeps its id under a
    // new path, and one is new. Each must land in its own list of the changes and in no other.
    const QList<platform::MountInfo> before = table.volumes();
    QList<platform::MountInfo> after = before;
    after.removeIf([](const platform::MountInfo& m) { return m.mountPoint == QLatin1String("/media/cdrom0"); });
    // Only the path of mount 80 changes. As the id stays, this must count as one change and not as
    // an unmount followed by a mount.
    for (platform::MountInfo& m : after)
        if (m.mountId == 80)
            m.mountPoint = QStringLiteral("/run/media/user/Renamed");
    // A copy of an existing entry with a new id and path. Everything else in it equals the first
    // entry, so only the id can tell that it is a mount of its own.
    platform::MountInfo added = before.first();
    added.mountId = 99;
    added.mountPoint = QStringLiteral("/mnt/new");
    after << added;

    // The comparison is static and works on two plain lists, so it needs neither a source nor a
    // watch. An entry in changed carries the new state, here the path ending in Renamed.
    const VolumeSourceChanges changes = LinuxVolumeSource::changesBetween(before, after);
    ASSERT_EQ(changes.mounted.size(), 1);
    EXPECT_EQ(changes.mounted[0].mountPoint, "/mnt/new");
    ASSERT_EQ(changes.unmounted.size(), 1);
    EXPECT_EQ(changes.unmounted[0].mountPoint, "/media/cdrom0");
    ASSERT_EQ(changes.changed.size(), 1);
    EXPECT_EQ(changes.changed[0].mountId, 80);
    EXPECT_EQ(changes.changed[0].mountPoint, "/run/media/user/Renamed");
}

TEST_F(LiveVolumeTable, RecordsOfRealVolumes)
{
    testsupport::ScopedLoopImage image(QStringLiteral("Backup Disc"), QStringLiteral("Backup Disc"));
    ASSERT_TRUE(image.isMounted());
    testsupport::ScopedTmpfs scratch;
    ASSERT_TRUE(scratch.isMounted());
    // Whether this mounted is only asked at the end, so that a system without the FUSE tool still
    // checks all the rest before the test counts as skipped.
    testsupport::ScopedFuseImage fuse(QStringLiteral("Fuse Disc"));

    // No table path is set, so this source reads the live table. The mounts above must exist by
    // now, since fill() takes the table as it stands.
    IVolumeBase base(std::make_unique<LinuxVolumeSource>());
    ASSERT_TRUE(base.fill());

    // The loop-mounted image, on a folder whose name has a blank.
    const VolumeBaseItemRef record = recordAt(base, image.mountPoint());
    ASSERT_TRUE(record);
    // The URL has the blank percent-encoded and ends in a slash, while strMountPoint() gives the
    // decoded path without one.
    EXPECT_TRUE(record->mountURL.endsWith("/Backup%20Disc/"));
    EXPECT_EQ(record->strMountPoint(), image.mountPoint());
    EXPECT_EQ(record->name, "Backup Disc");
    EXPECT_EQ(QString::fromUtf8(record->device), image.deviceName());
    EXPECT_EQ(record->deviceKind, vdkVirtual);
    EXPECT_EQ(QString::fromUtf8(record->diskImagePath), canonical(image.imagePath()));
    EXPECT_EQ(record->fsType, vfsExt4);
    EXPECT_EQ(record->role, vrNoRole);
    EXPECT_FALSE(record->hasFlag(vifReadOnly));
    EXPECT_FALSE(record->hasFlag(vifNotWritable));
    EXPECT_EQ(record->mountId >= 0, true);

    QByteArray uuid;
    // The UUID is read from the device by a separate tool, so the record is not checked against
    // itself. With -p blkid probes the device directly instead of using its cache, and the value
    // ends in a newline, hence trimmed().
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("blkid"),
                                     {QStringLiteral("-p"), QStringLiteral("-s"), QStringLiteral("UUID"),
                                      QStringLiteral("-o"), QStringLiteral("value"), image.device()},
                                     &uuid));
    EXPECT_EQ(record->volumeUUID, uuid.trimmed());
    EXPECT_EQ(base.itemWithUUID(uuid.trimmed().constData()), record);

    // Block counts are in units of f_frsize, and a megabyte is 10^6 bytes: 16384 blocks of 4096
    // bytes are 67108864 bytes, or 67.108864 MB. The cast to quint64 comes before the
    // multiplication so that it is done in 64 bits.
    struct statvfs st = {};
    ASSERT_EQ(::statvfs(QFile::encodeName(image.mountPoint()).constData(), &st), 0);
    const double total = double(quint64(st.f_blocks) * st.f_frsize) / 1e6;
    EXPECT_DOUBLE_EQ(record->totalMB, total);
    // Free space counts f_bavail, the blocks open to ordinary users, while used space is the total
    // less f_bfree. Where a file system reserves blocks for root, free and used therefore add up
    // to less than the total.
    EXPECT_DOUBLE_EQ(record->freeMB, double(quint64(st.f_bavail) * st.f_frsize) / 1e6);
    EXPECT_DOUBLE_EQ(record->usedMB, total - double(quint64(st.f_bfree) * st.f_frsize) / 1e6);

    // Found by a path inside it, as locations set themselves up.
    const QByteArray inside = VolumeBaseItem::fileURLTextForPath(image.mountPoint() + QStringLiteral("/Backups/x"));
    EXPECT_EQ(base.itemWithLocalURLNoRole(inside.constData(), vrData), record);

    // Neither the tmpfs nor the pseudo and runtime mounts are volumes.
    const QStringList points = mountPointsOf(base);
    EXPECT_FALSE(points.contains(scratch.path()));
    for (const QString& point : points) {
        SCOPED_TRACE(point.toStdString());
        // Either the folder itself or something below it matches. The added slash keeps a mount
        // such as /system from being taken for one below /sys.
        for (const char* system : {"/proc", "/sys", "/dev"})
            EXPECT_FALSE(point == QLatin1String(system) || point.startsWith(QLatin1String(system) + QLatin1Char('/')));
        EXPECT_TRUE(!point.startsWith(QLatin1String("/run/")) || point.startsWith(QLatin1String("/run/media/")));
    }
    EXPECT_TRUE(points.contains(QStringLiteral("/")));
    EXPECT_FALSE(base.rootDevice().isEmpty());

    // The FUSE-mounted image.
    if (!fuse.isMounted())
        GTEST_SKIP() << "no fuse2fs";
    const VolumeBaseItemRef fused = recordAt(base, fuse.mountPoint());
    ASSERT_TRUE(fused);
    EXPECT_EQ(fused->deviceKind, vdkVirtual);
    // Both sides are resolved here, unlike for the loop image, whose record must already hold the
    // resolved path.
    EXPECT_EQ(canonical(QString::fromUtf8(fused->diskImagePath)), canonical(fuse.imagePath()));
    EXPECT_EQ(fused->name, "Fuse Disc");
    EXPECT_EQ(fused->fsType, vfsFUSE);
}

TEST_F(LiveVolumeTable, ALocationOnARealVolume)
{
    testsupport::ScopedLoopImage image(QStringLiteral("Backup Disc"), QStringLiteral("Backup Disc"));
    ASSERT_TRUE(image.isMounted());
    ASSERT_TRUE(QDir().mkpath(image.mountPoint() + QStringLiteral("/Backups")));
    IVolumeBase base(std::make_unique<LinuxVolumeSource>());
    ASSERT_TRUE(base.fill());
    // The shared source is global and is built on the local base. The guard is declared after base
    // and so destroyed before it, which removes the source while base is still alive, also when an
    // ASSERT leaves the test early.
    ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(base));
    struct Uninstall {
        ~Uninstall() { ILocationVolumeSource::setShared(nullptr); }
    } uninstall;

    const ILocationPtr location = ILocation::create();
    // The path is split at the mount point: the part up to the volume's folder and the remainder
    // "/Backups", which keeps its leading slash. Joined, they give the full path again.
    ASSERT_TRUE(location->setupWithPath(image.mountPoint() + QStringLiteral("/Backups")));
    EXPECT_EQ(location->getMountPoint(), image.mountPoint());
    EXPECT_EQ(location->getPathFromMountPoint(), "/Backups");
    EXPECT_EQ(location->getDisplayName(), "Backup Disc");
    EXPECT_EQ(location->getBSDName(), image.deviceName());
    EXPECT_EQ(location->getFullPath(), image.mountPoint() + QStringLiteral("/Backups"));
    QByteArray uuid;
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("blkid"),
                                     {QStringLiteral("-p"), QStringLiteral("-s"), QStringLiteral("UUID"),
                                      QStringLiteral("-o"), QStringLiteral("value"), image.device()},
                                     &uuid));
    EXPECT_EQ(location->getVolumeUUID(), QString::fromLatin1(uuid.trimmed()));
    EXPECT_TRUE(base.syncLocation(*location));

    VMVolumeInfoRec info;
    const VolumeBaseLocationSource source(base);
    // Volume info is given for a mount point only. The same call with the Backups folder inside
    // the volume returns false below.
    ASSERT_TRUE(source.getVolumeInfo(image.mountPoint(), &info));
    EXPECT_EQ(info.displayName, "Backup Disc");
    EXPECT_TRUE(info.Writable);
    EXPECT_TRUE(info.Removable);
    EXPECT_TRUE(info.Local);
    EXPECT_GT(info.TotalMB, 0);
    EXPECT_FALSE(source.getVolumeInfo(image.mountPoint() + QStringLiteral("/Backups"), &info));
    // For the same loop volume the info record says Removable while this call answers false.
    // Comparing with an optional makes a missing answer fail as well.
    EXPECT_EQ(source.isRemovableAtMountPoint(image.mountPoint()), std::optional<bool>(false));
    EXPECT_EQ(source.volumeUUIDForMountPoint(image.mountPoint()), QString::fromLatin1(uuid.trimmed()));

    // Once unmounted, the location is no longer mounted after a refill.
    ASSERT_TRUE(image.unmount());
    ASSERT_TRUE(base.fill());
    EXPECT_FALSE(base.syncLocation(*location));
    EXPECT_FALSE(location->isActive());
}

namespace {

// The bundle's disk-image tool with a state folder of the test's own.
struct DiskImageTool {
    QString program = testsupport::bundlePath() + QStringLiteral("/Contents/Resources/hdiutil");
    QString work;

    bool run(const QStringList& arguments, QByteArray* out = nullptr) const
    {
        return testsupport::runTool(program, arguments, out);
    }
    // Whatever stayed attached below the work folder goes, even when the test failed.
    ~DiskImageTool()
    {
        // The answer is a dictionary whose "images" each list "system-entities", and each entity's
        // mount point is handed to detach. A missing key gives an empty list, so its loop does
        // nothing. Results are ignored so that one failure does not stop the remaining steps.
        QByteArray info;
        run({QStringLiteral("info"), QStringLiteral("-plist")}, &info);
        QVariant value;
        platform::PropertyList::fromData(info, &value);
        for (const QVariant& image : value.toMap().value(QStringLiteral("images")).toList())
            for (const QVariant& entity : image.toMap().value(QStringLiteral("system-entities")).toList())
                run({QStringLiteral("detach"), QStringLiteral("-force"),
                     entity.toMap().value(QStringLiteral("mount-point")).toString()});
        testsupport::undoMountsAndLoopsUnder(work);
    }
};

} // namespace

TEST_F(LiveVolumeTable, AnAttachedDiskImageIsFoundByItsBundle)
{
    QTemporaryDir dir;
    DiskImageTool hdiutil;
    if (!QFileInfo(hdiutil.program).isExecutable())
        GTEST_SKIP() << "no disk-image tool in the bundle";
    // The resolved path is needed because the bundle path is later compared as plain text with the
    // one in the record.
    hdiutil.work = QFileInfo(dir.path()).canonicalFilePath();
    qputenv("MV_HDIUTIL_STATE_DIR", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
    // The main bundle path is process-wide, so the guard below sets it back to empty however the
    // test ends.
    platform::Bundle::setMainBundlePath(testsupport::bundlePath());
    struct Restore {
        ~Restore() { platform::Bundle::setMainBundlePath(QString()); }
    } restore;

    const QString bundle = hdiutil.work + QStringLiteral("/Project.sparsebundle");
    // The image is created under the name Project, without a suffix. The tool adds .sparsebundle
    // for this type, which is the name attached below.
    ASSERT_TRUE(hdiutil.run({QStringLiteral("create"), QStringLiteral("-size"), QStringLiteral("64m"),
                             QStringLiteral("-type"), QStringLiteral("SPARSEBUNDLE"), QStringLiteral("-fs"),
                             QStringLiteral("HFS+"), QStringLiteral("-volname"), QStringLiteral("Project"),
                             QStringLiteral("-quiet"), hdiutil.work + QStringLiteral("/Project")}));
    QByteArray attached;
    ASSERT_TRUE(hdiutil.run({QStringLiteral("attach"), QStringLiteral("-plist"), bundle}, &attached));
    QVariant answer;
    ASSERT_TRUE(platform::PropertyList::fromData(attached, &answer));
    // Taking value(0) of an empty list gives an invalid variant, which turns into an empty string.
    // An answer of another shape therefore ends at the check below instead of crashing.
    const QString mountPoint = answer.toMap().value(QStringLiteral("system-entities")).toList().value(0).toMap()
                                   .value(QStringLiteral("mount-point")).toString();
    ASSERT_FALSE(mountPoint.isEmpty());

    IVolumeBase base(std::make_unique<LinuxVolumeSource>());
    ASSERT_TRUE(base.fill());
    const VolumeBaseItemRef record = recordAt(base, mountPoint);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->deviceKind, vdkVirtual);
    // The disk-image tool tells which bundle the volume comes from.
    EXPECT_EQ(base.diskImageMountPount(bundle), mountPoint);
    EXPECT_EQ(QString::fromUtf8(record->diskImagePath), bundle);
    // The location names the bundle and not the mounted folder, so the record must be found
    // through its disk image path.
    VolumeLocationKey location;
    location.active = true;
    location.fullPath = bundle;
    EXPECT_EQ(base.itemWithDILocation(location), record);
    EXPECT_TRUE(base.diskImageMountPount(hdiutil.work + QStringLiteral("/Other.sparsebundle")).isNull());
}

TEST_F(LiveVolumeTable, MountUnmountAndMoveUnderTheEventLoop)
{
    auto source = std::make_unique<LinuxVolumeSource>();
    // Short delays keep the test quick, and both must stay well under the extra wait in settle():
    // 100 ms of debounce and 100 ms before a mount is announced, against 800 ms.
    source->monitor().setDebounceInterval(100);
    IVolumeBase base(std::move(source));
    base.setMountAnnounceDelay(100);
    ASSERT_TRUE(base.fill());
    QString error;
    ASSERT_TRUE(base.startWatching(&error)) << error.toStdString();
    // The spies are created after the first fill, so whatever it emits for volumes already mounted
    // is not counted.
    QSignalSpy updated(&base, &IVolumeBase::volumeBaseUpdated);
    QSignalSpy mounted(&base, &IVolumeBase::deviceMounted);
    QSignalSpy unmounted(&base, &IVolumeBase::deviceUnmounted);
    QSignalSpy renamed(&base, &IVolumeBase::deviceRenamed);
    // Waits until the spy has heard count signals, then a while longer, so that one more would show.
    const auto settle = [](QSignalSpy& spy, qsizetype count) {
        // Returns as soon as the count is reached and gives up after 30 seconds. An EXPECT inside
        // the lambda records the failure but does not end the test, so callers check the count
        // again.
        EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() >= count; }, 30000))
            << "heard " << spy.count() << " of " << count;
        QTest::qWait(800);
    };

    testsupport::ScopedLoopImage image(QStringLiteral("Watched"), QStringLiteral("Watched Disc"));
    ASSERT_TRUE(image.isMounted());
    settle(updated, 1);
    EXPECT_EQ(updated.count(), 1);
    ASSERT_EQ(mounted.count(), 1);
    EXPECT_EQ(mounted[0][0].toString(), image.mountPoint());
    // This reference is kept to the end, to show that the record survives a move and is dropped by
    // an unmount.
    const VolumeBaseItemRef record = recordAt(base, image.mountPoint());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->deviceKind, vdkVirtual);
    EXPECT_EQ(record->name, "Watched");

    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("Moved Disc"));
    ASSERT_TRUE(QDir().mkpath(target));
    // Only this spy is cleared. The others count on through the test, so after the move mounted
    // must still be 1 and unmounted 0.
    updated.clear();
    {
        testsupport::ScopedMove move(image.mountPoint(), target);
        ASSERT_TRUE(move.isMoved());
        settle(renamed, 1);
        ASSERT_EQ(renamed.count(), 1);
        // The signal carries the old mount point first and the new one second.
        EXPECT_EQ(renamed[0][0].toString(), image.mountPoint());
        EXPECT_EQ(renamed[0][1].toString(), target);
        EXPECT_EQ(updated.count(), 1);
        EXPECT_TRUE(base.testItem(record)); // the same record, at its new place
        EXPECT_EQ(record->strMountPoint(), target);
        EXPECT_EQ(mounted.count(), 1);
        EXPECT_EQ(unmounted.count(), 0);
        // Moving back is a second rename, which is why the count waited for next is 2 and not 1.
        ASSERT_TRUE(move.back());
    }
    settle(renamed, 2);
    EXPECT_EQ(renamed.count(), 2);
    EXPECT_EQ(record->strMountPoint(), image.mountPoint());

    // The move back has updated the table as well, so the spy is cleared again for the unmount to
    // be counted alone.
    updated.clear();
    ASSERT_TRUE(image.unmount());
    settle(updated, 1);
    EXPECT_EQ(updated.count(), 1);
    ASSERT_EQ(unmounted.count(), 1);
    EXPECT_EQ(unmounted[0][0].toString(), image.mountPoint());
    // The reference still holds the record, but the table no longer knows it.
    EXPECT_FALSE(base.testItem(record));
    EXPECT_FALSE(recordAt(base, image.mountPoint()));
}

// The table filled anew while it watches, as a run refreshes it: a volume mounted or gone since the
// watch last reported is announced by the fill, once, and the watch's own reports follow on from
// the fill (a stale record would take a later mount for a change of itself and hide it).
TEST_F(LiveVolumeTable, AFillWhileWatchingAnnouncesWhatChangedSinceTheLastReport)
{
    auto source = std::make_unique<LinuxVolumeSource>();
    source->monitor().setDebounceInterval(100);
    IVolumeBase base(std::move(source));
    ASSERT_TRUE(base.fill());
    // Nothing here calls startWatching(), so the fill itself has to leave the base watching.
    ASSERT_TRUE(base.isWatching());
    QSignalSpy mounted(&base, &IVolumeBase::deviceMounted);
    QSignalSpy unmounted(&base, &IVolumeBase::deviceUnmounted);

    testsupport::ScopedLoopImage image(QStringLiteral("Refilled"), QStringLiteral("Refilled"));
    ASSERT_TRUE(image.isMounted()) << image.error().toStdString();
    // The test runs no event loop between the mount and the check, so the signal has to be emitted
    // by fill() before it returns.
    ASSERT_TRUE(base.fill());
    ASSERT_EQ(mounted.count(), 1);
    EXPECT_EQ(mounted[0][0].toString(), image.mountPoint());
    EXPECT_TRUE(recordAt(base, image.mountPoint()));

    ASSERT_TRUE(image.unmount());
    ASSERT_TRUE(base.fill());
    ASSERT_EQ(unmounted.count(), 1);
    EXPECT_EQ(unmounted[0][0].toString(), image.mountPoint());
    EXPECT_FALSE(recordAt(base, image.mountPoint()));

    // Mounted again: the watch reports it by itself, after the two changes the fills took over.
    ASSERT_TRUE(image.mount());
    ASSERT_TRUE(QTest::qWaitFor([&] { return mounted.count() >= 2; }, 15000)) << "the mount was never announced";
    // The counts include what the fills announced: two mounts in all and still one unmount, so the
    // watch has not repeated the earlier changes.
    EXPECT_EQ(mounted.count(), 2);
    EXPECT_EQ(mounted[1][0].toString(), image.mountPoint());
    EXPECT_EQ(unmounted.count(), 1);
    EXPECT_TRUE(recordAt(base, image.mountPoint()));
}

// Shares are found by the URLs that locations name them with, whatever tool mounted them.
TEST(LinuxVolumeSource, SharesAreFoundByTheirURLs)
{
    auto source = std::make_unique<LinuxVolumeSource>();
    platform::MountReadOptions options;
    options.sizes = false;
    options.devices = true; // the kinds of devices, as the live table has them
    source->setReadOptions(options);
    source->setTablePath(testsupport::fixturePath(QStringLiteral("mountinfo/network.mountinfo")));
    IVolumeBase base(std::move(source));
    ASSERT_TRUE(base.fill());
    const struct {
        const char* url;
        const char* mountPoint;
    } cases[] = {
        {"sftp://user@host.example/srv", "/home/user/remote"},
        {"nfs://nas.local/export/backup", "/mnt/nfs"},
    };
    // The trace names the URL in any failure. An ASSERT here ends the whole test, so the cases
    // after a failed one are not tried.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const VolumeBaseItemRef item = base.itemWithNetworkURL(c.url);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->strMountPoint(), QString::fromLatin1(c.mountPoint));
        EXPECT_EQ(item->deviceKind, vdkNetwork);
    }
}
