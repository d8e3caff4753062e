/*
 * Makes file-system images and mounts them by running the system's tools, and records how far each
 * fixture came so that its destructor undoes just that. ScopedLoopImage goes from image file to
 * loop device to mount, stops at the first step that fails, and is taken down in the reverse
 * order. The temporary folder is a member, so it is removed only after the destructor's body has
 * unmounted and detached what lies in it. The functions at the end work without such records: they
 * find mounts and loop devices below a folder from the system's own lists.
 */
#include "ScopedImages.h"

#include "platform/MountTable.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace testsupport {

namespace {

// Passes over other lines, such as warnings, and takes the first that names a device. An empty
// result means not attached to the callers.
QString loopDeviceIn(const QByteArray& losetupOutput)
{
    for (const QByteArray& line : losetupOutput.split('\n'))
        if (line.startsWith("/dev/loop"))
            return QString::fromLocal8Bit(line.trimmed());
    return {};
}

// A new loop device over the image file; empty when none could be had.
QString attachLoop(const QString& image)
{
    QByteArray output;
    // --find picks a free device and attaches the image in one call; --show prints which one it
    // was.
    if (!runTool(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image}, &output))
        return {};
    return loopDeviceIn(output);
}

} // namespace

void unmountOrDetach(const QString& mountPoint)
{
    // The plain umount is tried first because it is finished when it returns, while -l only takes
    // the mount out of the tree and leaves the rest until its last user is gone.
    if (!runTool(QStringLiteral("umount"), {mountPoint}))
        runTool(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint});
}

bool makeImageFile(const QString& path, const ImageSpec& wanted, QString* error)
{
    // Names the step for the caller and returns false, so that a step can fail in one statement:
    // "mkfs.vfat failed".
    const auto failed = [error](const QString& step) {
        if (error)
            *error = step + QStringLiteral(" failed");
        return false;
    };
    // Sets the length without writing data, so the image takes up little space until mkfs and the
    // mount write to it.
    if (!runTool(QStringLiteral("truncate"), {QStringLiteral("-s"), wanted.size, path}))
        return failed(QStringLiteral("truncate"));
    QString program;
    QStringList arguments;
    switch (wanted.fileSystem) {
    case ImageFileSystem::Ext4:
        program = QStringLiteral("mkfs.ext4");
        // -F keeps mkfs.ext4 from stopping to ask, for instance when the file already holds a file
        // system.
        arguments << QStringLiteral("-q") << QStringLiteral("-F");
        if (!wanted.label.isEmpty())
            arguments << QStringLiteral("-L") << wanted.label;
        // Only this case uses contentFolder; the other two file systems start empty whatever it
        // says.
        if (!wanted.contentFolder.isEmpty())
            arguments << QStringLiteral("-d") << wanted.contentFolder;
        break;
    case ImageFileSystem::Vfat:
        program = QStringLiteral("mkfs.vfat");
        if (!wanted.label.isEmpty())
            arguments << QStringLiteral("-n") << wanted.label;
        break;
    case ImageFileSystem::Btrfs:
        program = QStringLiteral("mkfs.btrfs");
        // -f overwrites a file system already in the file, and -M keeps data and metadata in
        // shared block groups, without which a small image would be refused.
        arguments << QStringLiteral("-q") << QStringLiteral("-f") << QStringLiteral("-M");
        if (!wanted.label.isEmpty())
            arguments << QStringLiteral("-L") << wanted.label;
        break;
    }
    // The path goes last, after the options of whichever program was chosen.
    if (!runTool(program, arguments << path))
        return failed(program);
    return true;
}

// ---- ScopedLoopImage

ScopedLoopImage::ScopedLoopImage(const QString& label, const QString& mountName, const QString& size)
{
    m_options.image.label = label;
    m_options.image.size = size;
    m_options.mountName = mountName;
    setUp();
}

ScopedLoopImage::ScopedLoopImage(const Options& options)
    : m_options(options)
{
    setUp();
}

// Returns at the first failure with its reason in m_error; isMade(), isAttached() and isMounted()
// then tell how far it came. The paths are set before anything exists at them.
void ScopedLoopImage::setUp()
{
    if (!isRoot()) {
        m_error = QStringLiteral("loop mounts need root");
        return;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    m_image = m_dir.filePath(QStringLiteral("disk.img"));
    m_mountPoint = m_dir.filePath(m_options.mountName);
    if (!QDir().mkpath(m_mountPoint)) {
        m_error = QStringLiteral("no mount point");
        return;
    }
    m_made = makeImageFile(m_image, m_options.image, &m_error);
    if (!m_made)
        return;
    // Kept apart from mount(), so that a test can unmount and mount again on the same device.
    m_device = attachLoop(m_image);
    if (m_device.isEmpty()) {
        m_error = QStringLiteral("no loop device could be attached");
        return;
    }
    mount();
}

// The unmount comes first, as a mounted device is still in use. If it had to be lazy, the kernel
// puts off the detaching until the last user is gone.
ScopedLoopImage::~ScopedLoopImage()
{
    unmount();
    if (!m_device.isEmpty())
        runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
}

QString ScopedLoopImage::deviceName() const
{
    // "/dev/loop7" gives "loop7"; without a device the name is empty.
    return QFileInfo(m_device).fileName();
}

// Can be called again after unmount(), and does nothing when already mounted. Without an attached
// device it fails and leaves the error of setUp() in place.
bool ScopedLoopImage::mount()
{
    if (m_mounted)
        return true;
    if (m_device.isEmpty())
        return false;
    const bool fat = m_options.image.fileSystem == ImageFileSystem::Vfat;
    // fatThroughFuse skips the kernel's mount for a FAT image only; other file systems ignore it.
    // A FAT image that the kernel refuses still gets its try with fusefat below.
    if (!fat || !m_options.fatThroughFuse) {
        QStringList arguments;
        if (m_options.readOnly)
            arguments << QStringLiteral("-o") << QStringLiteral("ro");
        m_mounted = runTool(QStringLiteral("mount"), arguments << m_device << m_mountPoint);
    }
    const QString fusefat = QStringLiteral("/usr/bin/fusefat");
    if (!m_mounted && fat && QFileInfo::exists(fusefat)) {
        // Kernels without the FAT driver: the same image through FUSE.
        m_mounted = runTool(fusefat, {QStringLiteral("-o"), m_options.readOnly ? QStringLiteral("ro") : QStringLiteral("rw+"),
                                      m_device, m_mountPoint});
    }
    if (!m_mounted)
        m_error = QStringLiteral("this system cannot mount the image");
    return m_mounted;
}

bool ScopedLoopImage::unmount()
{
    if (!m_mounted)
        return true;
    // The lazy unmount runs only if the plain one failed. When both fail, m_mounted stays true and
    // the destructor tries once more.
    const bool done = runTool(QStringLiteral("umount"), {m_mountPoint})
        || runTool(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
    m_mounted = !done;
    return done;
}

// ---- ScopedLoopDevice

ScopedLoopDevice::ScopedLoopDevice(const QString& size)
{
    // No reason is kept for a failure here: the device name stays empty, and isAttached() is
    // false.
    if (!isRoot() || !m_dir.isValid())
        return;
    m_image = m_dir.filePath(QStringLiteral("medium.img"));
    if (runTool(QStringLiteral("truncate"), {QStringLiteral("-s"), size, m_image}))
        m_device = attachLoop(m_image);
}

ScopedLoopDevice::~ScopedLoopDevice()
{
    if (!m_device.isEmpty())
        runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
}

// ---- ScopedBtrfsImage

ScopedBtrfsImage::ScopedBtrfsImage(const QString& label, const QString& mountName, const QString& size)
    : ScopedLoopImage(Options{{ImageFileSystem::Btrfs, label, size, {}}, mountName, false})
{
}

// ---- ScopedFuseImage

ScopedFuseImage::ScopedFuseImage(const QString& label, const QString& mountName, const QString& size)
{
    // Everything needed is looked for before a file is made, so a system without FUSE just leaves
    // isMounted() false.
    const QString fuse2fs = QStandardPaths::findExecutable(QStringLiteral("fuse2fs"));
    if (!isRoot() || !m_dir.isValid() || fuse2fs.isEmpty() || !QFileInfo::exists(QStringLiteral("/dev/fuse")))
        return;
    m_image = m_dir.filePath(QStringLiteral("fuse.img"));
    m_mountPoint = m_dir.filePath(mountName);
    if (!QDir().mkpath(m_mountPoint) || !makeImageFile(m_image, {ImageFileSystem::Ext4, label, size, {}}))
        return;
    // Mounted straight from the image file. fuse2fs goes on in the background to serve the mount,
    // and ends when it is unmounted.
    m_mounted = runTool(fuse2fs, {m_image, m_mountPoint});
}

ScopedFuseImage::~ScopedFuseImage()
{
    if (m_mounted)
        unmountOrDetach(m_mountPoint);
}

// ---- Clean-up below a folder

QStringList mountsUnder(const QString& folder)
{
    platform::MountTable table;
    platform::MountTable::ReadOptions options;
    // Only the mount points are used below, so the sizes and devices are not asked for.
    options.sizes = false;
    options.devices = false;
    table.load(options);
    QStringList points;
    for (const platform::MountInfo& mount : table.entries()) {
        if (platform::MountTable::isPathUnder(mount.mountPoint, folder))
            points << mount.mountPoint;
    }
    // A mount inside another has the longer path, so sorting by length puts /t/a/b before /t/a,
    // which could not be unmounted while the inner one is there. The order of unrelated paths does
    // not matter.
    std::sort(points.begin(), points.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return points;
}

QStringList loopDevicesUnder(const QString& folder)
{
    QStringList devices;
    for (const QString& name : QDir(QStringLiteral("/sys/block")).entryList({QStringLiteral("loop*")}, QDir::Dirs)) {
        // The kernel shows the image of loop3 in /sys/block/loop3/loop/backing_file. A device
        // without an image has no such file and is left out by the test for an empty name.
        const QString backing = QString::fromLocal8Bit(
            readFile(QStringLiteral("/sys/block/%1/loop/backing_file").arg(name))).trimmed();
        if (!backing.isEmpty() && platform::MountTable::isPathUnder(backing, folder))
            devices << QStringLiteral("/dev/") + name;
    }
    return devices;
}

void undoMountsAndLoopsUnder(const QString& folder)
{
    // Without a folder nothing would limit what is undone, so nothing is.
    if (folder.isEmpty())
        return;
    // Mounts go before devices, because a mounted device is busy. Both lists are read anew in each
    // round, so a round that finds nothing runs no tool, and the fixed number of rounds ends the
    // work even if something cannot be undone.
    for (int round = 0; round < 3; ++round) {
        for (const QString& point : mountsUnder(folder))
            unmountOrDetach(point);
        for (const QString& device : loopDevicesUnder(folder))
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
    }
}

} // namespace testsupport
