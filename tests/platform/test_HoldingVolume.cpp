/*
 * Checks which file systems are turned down for holding images: a table feeds isUnsuitable a magic
 * number, a mount type and a device type, and a second test asks canHoldImages about real paths.
 */
#include "platform/HoldingVolume.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::HoldingVolume;

TEST(HoldingVolume, RefusesFatAndExfatHoweverTheyAreReached)
{
    constexpr long ext4 = 0xEF53;
    constexpr long msdos = 0x4d44;
    constexpr long exfat = 0x2011BAB0;
    constexpr long fuse = 0x65735546;
    constexpr long tmpfs = 0x01021994;
    // For msdos the magic is enough, even with both names empty. FUSE has one magic whatever lies
    // behind it, so the mount type decides for fuse.exfat, and for the general fuseblk the device
    // type does: exfat is refused, ntfs is not.
    struct Case {
        long magic;
        const char* mountType;
        const char* deviceType;
        bool unsuitable;
    };
    const Case cases[] = {
        {ext4, "ext4", "", false},
        {tmpfs, "tmpfs", "", false},
        {0x9123683E, "btrfs", "", false},
        {msdos, "vfat", "", true},
        {msdos, "", "", true},
        {exfat, "exfat", "", true},
        {fuse, "fuse.fusefat", "", true},
        {fuse, "fuse.exfat", "", true},
        {fuse, "fuseblk", "exfat", true},
        {fuse, "fuseblk", "vfat", true},
        {fuse, "fuseblk", "ntfs", false},
        {fuse, "fuse.sshfs", "", false},
        {fuse, "fuse.ext4", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HoldingVolume::isUnsuitable(c.magic, QString::fromUtf8(c.mountType), QString::fromUtf8(c.deviceType)),
                  c.unsuitable)
            << c.mountType << " " << c.deviceType;
}

TEST(HoldingVolume, AnOrdinaryFolderCanHoldImagesAndAMissingOneCannot)
{
    QTemporaryDir dir;
    QString reason;
    EXPECT_TRUE(HoldingVolume::canHoldImages(dir.path(), &reason)) << reason.toStdString();
    EXPECT_FALSE(HoldingVolume::canHoldImages(dir.filePath(QStringLiteral("missing")), &reason));
    EXPECT_TRUE(reason.contains(QStringLiteral("Cannot examine")));
}
