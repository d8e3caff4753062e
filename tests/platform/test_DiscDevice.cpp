/*
 * Tests how disc drives are found, named and addressed, and how the medium in them is described.
 * Finding recorders runs on a fake device and sysfs tree, so no real drive is needed. Image files
 * take the same route as drives: stdioFile() gives a device whose mediaInfo() reports type, state
 * and free space, or an error text.
 */
#include "DiscDevice.h"
#include "FakeBlockTree.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::DiscDevice;
using platform::DiscMediaState;
using platform::DiscMediaType;

TEST(DiscDevice, RecordersAreTheSrDevicesInNumberOrder)
{
    testsupport::FakeBlockTree tree;
    ASSERT_TRUE(tree.isValid());
    // A hard disk, which must not be listed among the recorders.
    tree.addDisk(QStringLiteral("sda"), 8, 0, QStringLiteral("pci0000:00/ata1/host0/target0:0:0/0:0:0:0"));
    // Added first and numbered 10 on purpose: sorting by text would put sr10 before sr2, while the
    // expected order is 0, 2, 10.
    tree.addDisk(QStringLiteral("sr10"), 11, 10, QStringLiteral("pci0000:00/usb1/host9/target9:0:0/9:0:0:0"),
                 {{QStringLiteral("removable"), QStringLiteral("1")}});
    tree.addDisk(QStringLiteral("sr0"), 11, 0, QStringLiteral("pci0000:00/ata2/host1/target1:0:0/1:0:0:0"),
                 {{QStringLiteral("removable"), QStringLiteral("1")},
                  {QStringLiteral("device/vendor"), QStringLiteral("ASUS    ")},
                  {QStringLiteral("device/model"), QStringLiteral("DRW-24D5MT      ")}});
    tree.addDisk(QStringLiteral("sr2"), 11, 2, QStringLiteral("pci0000:00/ata3/host2/target2:0:0/2:0:0:0"),
                 {{QStringLiteral("removable"), QStringLiteral("1")}});

    const QList<DiscDevice> recorders = DiscDevice::recorders(tree.dev(), tree.sys());
    ASSERT_EQ(recorders.size(), 3);
    EXPECT_EQ(recorders[0].path(), tree.dev() + QStringLiteral("/sr0"));
    // Vendor and model come padded with spaces in sysfs, and the display name must have them
    // trimmed.
    EXPECT_EQ(recorders[0].displayName(), QStringLiteral("ASUS DRW-24D5MT (") + tree.dev() + QStringLiteral("/sr0)"));
    EXPECT_EQ(recorders[0].address(), tree.dev() + QStringLiteral("/sr0"));
    EXPECT_FALSE(recorders[0].isImage());
    EXPECT_EQ(recorders[1].path(), tree.dev() + QStringLiteral("/sr2"));
    EXPECT_EQ(recorders[2].path(), tree.dev() + QStringLiteral("/sr10"));
}

TEST(DiscDevice, ImageFilesAreStdioDrives)
{
    EXPECT_EQ(DiscDevice::stdioFile(QStringLiteral("/tmp/x/disc.img")).address(), QStringLiteral("stdio:/tmp/x/disc.img"));
    EXPECT_EQ(DiscDevice::stdioFile(QStringLiteral("/tmp/x/disc.img")).displayName(), QStringLiteral("disc.img"));
    // A bare name is not accepted for either kind of device; the path must be absolute.
    EXPECT_FALSE(DiscDevice::stdioFile(QStringLiteral("disc.img")).isValid());
    EXPECT_FALSE(DiscDevice::recorder(QStringLiteral("sr0")).isValid());
    EXPECT_TRUE(DiscDevice::stdioFile(QStringLiteral("/tmp/x/disc.img")).address().startsWith(QLatin1String("stdio:")));
}

TEST(DiscDevice, AnEmptyImageFileIsABlankMedium)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disc.img"));
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is 4 MiB of zeros, so it has a size but no session, and has to count as blank.
    ASSERT_TRUE(f.resize(4 * 1024 * 1024));
    f.close();
    const auto media = DiscDevice::stdioFile(image).mediaInfo();
    EXPECT_TRUE(media.ok) << media.error.toStdString();
    EXPECT_EQ(media.type, DiscMediaType::ImageFile);
    EXPECT_EQ(media.state, DiscMediaState::Blank);
    EXPECT_EQ(media.sessions, 0);
    EXPECT_GT(media.freeSectors, 0);
}

TEST(DiscDevice, ADriveThatCannotBeOpenedSaysWhy)
{
    // The call still returns an object on failure, so callers must look at ok before using the
    // other fields.
    const auto media = DiscDevice::stdioFile(QStringLiteral("/nonexistent/mellorin/disc.img")).mediaInfo();
    EXPECT_FALSE(media.ok);
    EXPECT_FALSE(media.isPresent());
    EXPECT_FALSE(media.error.isEmpty());
}
