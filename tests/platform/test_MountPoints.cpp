/*
 * Checks that MountPoints takes the mount point from each mountinfo line, decodes its escapes and
 * passes over lines that do not parse, and that the real table has / and /proc.
 */
#include "platform/MountPoints.h"

#include <gtest/gtest.h>

using platform::MountPoints;

TEST(MountPointsTest, ParsesMountInfo)
{
    // Escapes are three octal digits: \040 is a space, \011 a tab and \134 a backslash. \04 is a
    // digit short and stays as written.
    const QByteArray text =
        "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
        "30 22 0:5 / /proc rw - proc proc rw\n"
        "41 22 7:0 / /media/anna/My\\040Disk rw - vfat /dev/loop0 rw\n"
        "42 22 7:1 / /mnt/tab\\011and\\134slash rw - ext4 /dev/loop1 rw\n"
        "43 22 7:2 / /mnt/odd\\04 rw - ext4 /dev/loop2 rw\n"
        "short line\n"
        "\n";
    EXPECT_EQ(MountPoints::parseMountInfo(text),
              QStringList({"/", "/proc", "/media/anna/My Disk", "/mnt/tab\tand\\slash", "/mnt/odd\\04"}));
}

TEST(MountPointsTest, ReadsTheRealTable)
{
    const QStringList all = MountPoints::all();
    EXPECT_TRUE(all.contains("/"));
    EXPECT_TRUE(all.contains("/proc"));
}
