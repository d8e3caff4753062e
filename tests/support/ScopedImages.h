#pragma once
// File-system images for the tests that need real volumes (root only, but for image files alone):
// image files made with truncate and mkfs, an image on a loop device mounted in a private temporary
// folder, a bare loop device (a "medium" of a given size), an ext4 image mounted through FUSE, a
// mount moved elsewhere for a while, and the last-resort clean-up of a folder below which a tool under test may have left mounts or loop
// devices. Each fixture is undone on destruction, even when the test failed.
#include "TestSupport.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

enum class ImageFileSystem { Ext4, Vfat, Btrfs };

// What an image file holds.
struct ImageSpec {
    ImageFileSystem fileSystem = ImageFileSystem::Ext4;
    QString label;         // none when empty
    QString size = QStringLiteral("16M");
    QString contentFolder; // ext4: the new file system starts with a copy of this folder
};

// A sparse image file with a new file system; false (with the failing step in *error) otherwise.
bool makeImageFile(const QString& path, const ImageSpec& wanted, QString* error = nullptr);

// An image file attached to a loop device and mounted on a folder named mountName inside a private
// temporary folder. A FAT image goes through FUSE (fusefat on the loop device) when the kernel has
// no FAT driver, or when asked. error() tells why a step failed.
class ScopedLoopImage {
public:
    struct Options {
        ImageSpec image;
        QString mountName = QStringLiteral("mnt");
        bool readOnly = false;
        bool fatThroughFuse = false;
    };

    // An ext4 image with that label.
    explicit ScopedLoopImage(const QString& label, const QString& mountName = QStringLiteral("mnt"),
                             const QString& size = QStringLiteral("16M"));
    explicit ScopedLoopImage(const Options& options);
    ~ScopedLoopImage();
    ScopedLoopImage(const ScopedLoopImage&) = delete;
    ScopedLoopImage& operator=(const ScopedLoopImage&) = delete;

    bool isMade() const { return m_made; } // the image file with its file system
    bool isAttached() const { return !m_device.isEmpty(); }
    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString imagePath() const { return m_image; }
    QString device() const { return m_device; } // "/dev/loopN"
    QString deviceName() const;                 // "loopN"
    QString mountPoint() const { return m_mountPoint; }
    bool mount();
    bool unmount();

private:
    void setUp();

    Options m_options;
    QTemporaryDir m_dir;
    QString m_image;
    QString m_device;
    QString m_mountPoint;
    QString m_error;
    bool m_made = false;
    bool m_mounted = false;
};

// A loop device over a new sparse image file of the given size, without a file system; detached on
// destruction.
class ScopedLoopDevice {
public:
    explicit ScopedLoopDevice(const QString& size = QStringLiteral("8M"));
    ~ScopedLoopDevice();
    ScopedLoopDevice(const ScopedLoopDevice&) = delete;
    ScopedLoopDevice& operator=(const ScopedLoopDevice&) = delete;

    bool isAttached() const { return !m_device.isEmpty(); }
    QString device() const { return m_device; }
    QString imagePath() const { return m_image; }

private:
    QTemporaryDir m_dir;
    QString m_image;
    QString m_device;
};

// A mounted btrfs image (mixed block groups, so that it may be small).
class ScopedBtrfsImage : public ScopedLoopImage {
public:
    explicit ScopedBtrfsImage(const QString& label, const QString& mountName = QStringLiteral("mnt"),
                              const QString& size = QStringLiteral("64M"));
};

// An ext4 image mounted with fuse2fs (no loop device); not mounted where fuse2fs or /dev/fuse is
// missing.
class ScopedFuseImage {
public:
    explicit ScopedFuseImage(const QString& label, const QString& mountName = QStringLiteral("Fuse Disc"),
                             const QString& size = QStringLiteral("8M"));
    ~ScopedFuseImage();
    ScopedFuseImage(const ScopedFuseImage&) = delete;
    ScopedFuseImage& operator=(const ScopedFuseImage&) = delete;

    bool isMounted() const { return m_mounted; }
    QString imagePath() const { return m_image; }
    QString mountPoint() const { return m_mountPoint; }

private:
    QTemporaryDir m_dir;
    QString m_image;
    QString m_mountPoint;
    bool m_mounted = false;
};

// Moves a mount to another folder; moves it back (or unmounts it there) on destruction.
class ScopedMove {
public:
    ScopedMove(const QString& from, const QString& to)
        : m_from(from)
        , m_to(to)
    {
        m_moved = runTool(QStringLiteral("mount"), {QStringLiteral("--move"), from, to});
    }
    ~ScopedMove() { back(); }
    ScopedMove(const ScopedMove&) = delete;
    ScopedMove& operator=(const ScopedMove&) = delete;

    bool isMoved() const { return m_moved; }
    bool back()
    {
        if (!m_moved)
            return true;
        if (runTool(QStringLiteral("mount"), {QStringLiteral("--move"), m_to, m_from})
            || runTool(QStringLiteral("umount"), {m_to}))
            m_moved = false;
        return !m_moved;
    }

private:
    QString m_from;
    QString m_to;
    bool m_moved = false;
};

// Unmounts the mount point; one still busy is detached lazily, so that it never stays mounted.
void unmountOrDetach(const QString& mountPoint);
// Mount points below the folder, deepest first.
QStringList mountsUnder(const QString& folder);
// Loop devices ("/dev/loopN") whose image file lies below the folder.
QStringList loopDevicesUnder(const QString& folder);
// Unmounts whatever is mounted below the folder and detaches the loop devices of images below it,
// a few rounds (an unmount may free a device for the next): what a tool under test left behind.
void undoMountsAndLoopsUnder(const QString& folder);

} // namespace testsupport
