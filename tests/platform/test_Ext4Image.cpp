/*
 * Checks making, measuring and resizing an ext4 image held in a plain file, along with the rules
 * for its label and size. The tests make real images in a temporary folder and read the superblock
 * back, so that the file's length and what the file system says of itself can be compared. The
 * label and size rules are tested alone first, and their effect shows again in the images.
 */
#include "platform/Ext4Image.h"

#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::Ext4Image;
using platform::Ext4Superblock;

TEST(Ext4Image, LabelsAreCutToSixteenBytesAtACharacterBoundary)
{
    struct Case {
        QString name;
        QString label;
    };
    // The limit counts UTF-8 bytes, not characters. Nine é take 18 bytes, so eight of them, 16
    // bytes, are kept. The emoji takes four bytes after 14 others, so it is dropped whole and the
    // label ends at 14 bytes instead of holding a broken character.
    const Case cases[] = {
        {QStringLiteral("Backup"), QStringLiteral("Backup")},
        {QStringLiteral("0123456789abcdef"), QStringLiteral("0123456789abcdef")},
        {QStringLiteral("0123456789abcdefXYZ"), QStringLiteral("0123456789abcdef")},
        {QStringLiteral("ééééééééé"), QStringLiteral("éééééééé")},
        {QStringLiteral("0123456789abcd\U0001F600"), QStringLiteral("0123456789abcd")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ext4Image::labelFor(c.name), c.label);
        EXPECT_LE(Ext4Image::labelFor(c.name).toUtf8().size(), 16);
    }
}

TEST(Ext4Image, SizesAreWholeBlocks)
{
    // Rounds down to blocks of 4096 bytes: 10000000000 holds 2441406 whole blocks, which is
    // 9999998976 bytes. Less than one block, or a negative size, gives 0.
    EXPECT_EQ(Ext4Image::roundSize(10000000000LL), 9999998976LL);
    EXPECT_EQ(Ext4Image::roundSize(64LL << 20), 64LL << 20);
    EXPECT_EQ(Ext4Image::roundSize(4095), 0);
    EXPECT_EQ(Ext4Image::roundSize(-5), 0);
}

TEST(Ext4Image, MakesASparseImageOwnedAsAskedAndMeasuresIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("image.ext4"));
    QString error;
    ASSERT_TRUE(Ext4Image::make(file, 64LL << 20, QStringLiteral("A rather long volume name"), 1234, 5678, &error))
        << error.toStdString();
    EXPECT_EQ(QFileInfo(file).size(), 64LL << 20);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "only its owner reads the image";
    // st_blocks counts units of 512 bytes whatever the file system's block size. An image of 64
    // MiB may take less than 8 MiB of real space.
    EXPECT_LT(qint64(st.st_blocks) * 512, 8LL << 20) << "sparse";
    Ext4Superblock sb;
    ASSERT_TRUE(Ext4Image::readSuperblock(file, &sb, &error)) << error.toStdString();
    EXPECT_EQ(sb.blockSize, 4096u);
    EXPECT_EQ(sb.blockCount, (64u << 20) / 4096);
    // The volume name is cut by the same 16-byte rule as in labelFor.
    EXPECT_EQ(sb.label, QStringLiteral("A rather long vo"));
    EXPECT_EQ(sb.uuid.size(), 36);
    EXPECT_TRUE(sb.clean);
    qint64 minimum = 0;
    ASSERT_TRUE(Ext4Image::minimumSize(file, &minimum, &error)) << error.toStdString();
    // The answer does not go below the smallest image allowed, however little the file system
    // holds.
    EXPECT_GE(minimum, Ext4Image::MinimumSize);
    EXPECT_LT(minimum, 64LL << 20);

    // An existing file is never made over; too small a size is refused and leaves nothing.
    EXPECT_FALSE(Ext4Image::make(file, 64LL << 20, QStringLiteral("x"), 0, 0, &error));
    const QString small = dir.filePath(QStringLiteral("small.ext4"));
    EXPECT_FALSE(Ext4Image::make(small, 1 << 20, QStringLiteral("x"), 0, 0, &error));
    EXPECT_FALSE(QFileInfo::exists(small));
}

TEST(Ext4Image, ResizeGrowsAndShrinksFileAndFileSystemTogether)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("image.ext4"));
    QString error;
    ASSERT_TRUE(Ext4Image::make(file, 32LL << 20, QStringLiteral("Resize"), 0, 0, &error)) << error.toStdString();
    struct Step {
        qint64 size;
        bool ok;
        qint64 expected;
    };
    // The steps build on one another, from 32 MiB to 96 and then to 40. The extra 100 bytes of the
    // second step are rounded away, and the refused third step must leave the 40 MiB in place.
    const Step steps[] = {
        {96LL << 20, true, 96LL << 20},
        {(40LL << 20) + 100, true, 40LL << 20},
        {1 << 20, false, 40LL << 20}, // below the smallest image: nothing changes
    };
    for (const Step& step : steps) {
        EXPECT_EQ(Ext4Image::resize(file, step.size, &error), step.ok) << step.size << " " << error.toStdString();
        EXPECT_EQ(QFileInfo(file).size(), step.expected);
        Ext4Superblock sb;
        ASSERT_TRUE(Ext4Image::readSuperblock(file, &sb));
        // Blocks times block size must equal the file's length: a file system larger than its file
        // would reach past the end.
        EXPECT_EQ(qint64(sb.blockCount * sb.blockSize), step.expected);
    }
}
