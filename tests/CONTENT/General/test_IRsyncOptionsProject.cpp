/*
 * Puts pairs of file system names into a fake project and checks that isMacSrcDestForPass(0)
 * accepts just the exact names ext4, xfs and btrfs, at both ends or, for a disk image, at the
 * source alone.
 */
#include "IRsyncOptionsProject.h"

#include "FakeRsyncProject.h"

#include <gtest/gtest.h>

TEST(IRsyncOptionsProject, BothEndsNativeOrTheDestinationOneOfOurImages)
{
    const struct {
        const char* source;
        const char* dest;
        bool destImage;
        bool expected;
    } cases[] = {
        {"ext4", "ext4", false, true},   {"xfs", "btrfs", false, true},  {"btrfs", "xfs", false, true},
        {"ext4", "vfat", false, false},  {"vfat", "ext4", false, false}, {"ext4", "", false, false},
        {"", "ext4", false, false},      {"ext4", "exfat", true, true},  {"ntfs3", "ext4", true, false},
        {"ext3", "ext4", false, false},  {"EXT4", "ext4", false, false}, {"fuse.sshfs", "ext4", false, false},
    };
    for (const auto& c : cases) {
        FakeRsyncProject p;
        p.sourceFS = QString::fromLatin1(c.source);
        p.destFS = QString::fromLatin1(c.dest);
        // The flag waives the destination's check only: ext4 to exfat passes, ntfs3 to ext4 fails.
        p.destDiskImage = c.destImage;
        EXPECT_EQ(p.isMacSrcDestForPass(0), c.expected) << c.source << " -> " << c.dest << " image " << c.destImage;
    }
}
