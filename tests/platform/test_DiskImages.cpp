/*
 * Checks the parts of DiskImages that work on plain values, with no image attached: reading a size
 * text, choosing a content hint for a file system name, and building the dictionaries that
 * describe attached images. The first two return whether the text was accepted and give the result
 * through a pointer. The dictionaries are built from records filled in by hand and read back key
 * by key.
 */
#include "platform/DiskImages.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using platform::AttachedImage;
using platform::DiskImages;
using platform::ImageMountRecord;

TEST(DiskImages, ParsesSizesAsTheToolTakesThem)
{
    struct Case {
        const char* text;
        bool ok;
        qint64 bytes;
    };
    // Units are powers of 1024 in either case, b is 512 bytes, and no unit means bytes: "2048b" is
    // 1048576. A fraction is scaled by its unit, so "0.5t" is 512 GiB. Blanks around the text are
    // ignored, but a sign, an exponent or a blank before the unit is refused.
    const Case cases[] = {
        {"10.00g", true, 10LL * 1024 * 1024 * 1024},
        {"100.000000G", true, 100LL * 1024 * 1024 * 1024},
        {"10000000000.00", true, 10000000000LL},
        {"64m", true, 64LL * 1024 * 1024},
        {"64M", true, 64LL * 1024 * 1024},
        {"2048b", true, 2048LL * 512},
        {"1k", true, 1024},
        {"0.5t", true, 512LL * 1024 * 1024 * 1024},
        {"  7  ", true, 7},
        {"", false, 0},
        {"g", false, 0},
        {"-1g", false, 0},
        {"10 gb", false, 0},
        {"1e3", false, 0},
        {"99999999999e", false, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a call that reports success without setting the
        // size is caught.
        qint64 bytes = -1;
        EXPECT_EQ(DiskImages::parseSize(QString::fromUtf8(c.text), &bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

TEST(DiskImages, ContentHintFollowsTheFileSystemAskedFor)
{
    struct Case {
        const char* fs;
        bool ok;
        const char* hint;
    };
    // Case-sensitive and journaled variants get the hint of their family. An empty name and ext4
    // are accepted with the HFS hint, while MS-DOS, ExFAT and UDF are refused.
    const Case cases[] = {
        {"HFS+", true, "Apple_HFS"},
        {"HFS+J", true, "Apple_HFS"},
        {"Case-sensitive Journaled HFS+", true, "Apple_HFS"},
        {"APFS", true, "Apple_APFS"},
        {"Case-sensitive APFS", true, "Apple_APFS"},
        {"ext4", true, "Apple_HFS"},
        {"", true, "Apple_HFS"},
        {"MS-DOS", false, ""},
        {"ExFAT", false, ""},
        {"UDF", false, ""},
    };
    for (const Case& c : cases) {
        QString hint;
        EXPECT_EQ(DiskImages::contentHintForFileSystem(QString::fromUtf8(c.fs), &hint), c.ok) << c.fs;
        if (c.ok) {
            EXPECT_EQ(hint, QString::fromUtf8(c.hint)) << c.fs;
        }
    }
}

TEST(DiskImages, PropertyListShapesNameImagePathEntitiesAndMountPoints)
{
    AttachedImage loop;
    loop.imagePath = QStringLiteral("/backups/encr_Home_1a2b3c4d.sparsebundle");
    loop.contentHint = QStringLiteral("Apple_HFS");
    loop.encrypted = true;
    loop.mount.kind = ImageMountRecord::Kind::Loop;
    loop.mount.device = QStringLiteral("/dev/loop7");
    loop.mount.mountPoint = QStringLiteral("/media/me/Home");
    AttachedImage fuse;
    fuse.imagePath = QStringLiteral("/backups/Data.sparsebundle");
    fuse.contentHint = QStringLiteral("Apple_APFS");
    fuse.readOnly = true;
    // The device is left unset for this kind; the dictionary is expected to report /dev/fuse for
    // it.
    fuse.mount.kind = ImageMountRecord::Kind::Fuse;
    fuse.mount.mountPoint = QStringLiteral("/media/me/Data");

    const QVariantMap attached = DiskImages::attachDictionary(loop);
    const QVariantList entities = attached.value(QStringLiteral("system-entities")).toList();
    // Stops the test here if the list is empty, as first() must not be called on an empty list.
    ASSERT_EQ(entities.size(), 1);
    const QVariantMap entity = entities.first().toMap();
    EXPECT_EQ(entity.value(QStringLiteral("mount-point")).toString(), QStringLiteral("/media/me/Home"));
    EXPECT_EQ(entity.value(QStringLiteral("dev-entry")).toString(), QStringLiteral("/dev/loop7"));
    EXPECT_EQ(entity.value(QStringLiteral("content-hint")).toString(), QStringLiteral("Apple_HFS"));

    // Here each image is an entry of its own with its path and its entities, in the order given,
    // whereas attachDictionary has the entities of its one image at the top level.
    const QVariantList images = DiskImages::infoDictionary({loop, fuse}).value(QStringLiteral("images")).toList();
    ASSERT_EQ(images.size(), 2);
    struct Expect {
        const char* path;
        const char* mountPoint;
        const char* device;
        bool writeable;
    };
    const Expect expected[] = {
        {"/backups/encr_Home_1a2b3c4d.sparsebundle", "/media/me/Home", "/dev/loop7", true},
        {"/backups/Data.sparsebundle", "/media/me/Data", "/dev/fuse", false},
    };
    for (int i = 0; i < 2; ++i) {
        const QVariantMap image = images.at(i).toMap();
        EXPECT_EQ(image.value(QStringLiteral("image-path")).toString(), QString::fromUtf8(expected[i].path));
        // This is the reverse of readOnly: the first image leaves that unset and is writeable, the
        // second sets it and is not.
        EXPECT_EQ(image.value(QStringLiteral("writeable")).toBool(), expected[i].writeable);
        // A missing entity gives an empty map through value(0), so the comparisons below fail
        // instead of reading past the end.
        const QVariantMap first = image.value(QStringLiteral("system-entities")).toList().value(0).toMap();
        EXPECT_EQ(first.value(QStringLiteral("mount-point")).toString(), QString::fromUtf8(expected[i].mountPoint));
        EXPECT_EQ(first.value(QStringLiteral("dev-entry")).toString(), QString::fromUtf8(expected[i].device));
    }
}
