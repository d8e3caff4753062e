#include "CUDArch.h"

#include "CBackup.h"
#include "CBackupItem.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

const QByteArray kBifHeader = hex("42545220 42494E20 00000001 00000016 00000000");

class CUDArchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString file(const char* name) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(name); }
    QTemporaryDir m_dir;
};

TEST_F(CUDArchTest, EmptyProjectBlockGoldenBytes)
{
    const QString path = file("empty.bif");
    {
        CUDArch arch(path, CUDArch::modeWrite);
        ASSERT_TRUE(arch.isOpen());
        ASSERT_TRUE(CBackupFileHeader().save(arch));
        EXPECT_EQ(arch.formatVersion(), 22u);
        arch.BeginBlock(1);
        arch.EndBlock();
        ASSERT_TRUE(arch.Close());
    }
    EXPECT_EQ(testsupport::readFile(path).toHex(' '), (kBifHeader + hex("01 00000021 FFFFFFFF FFFFFFFF")).toHex(' '));
}

// The item catalogue of a project with the one top-level file "/a" and no history.
TEST_F(CUDArchTest, SlashACatalogueGoldenBytesAndRoundTrip)
{
    const QString path = file("a.bif");
    CBackup project(QStringLiteral("P"));
    ASSERT_TRUE(project.insertNewItem(QStringLiteral("/a"), nullptr));
    {
        CUDArch arch(path, CUDArch::modeWrite);
        ASSERT_TRUE(CBackupFileHeader().save(arch));
        project.serialize(arch, false);
        ASSERT_TRUE(arch.Close());
    }
    const QByteArray expected = kBifHeader +
                                hex("01 00000021 FFFFFFFF 00000021"   // project block: end 33, next 33
                                    "02 00000070 0000003A FFFFFFFF"   // items block: end 112, first child 58
                                    "00000001"                        // one entry
                                    "00000002 2F00 6100"              // "/a", UTF-16 little-endian
                                    "03 00000070 FFFFFFFF FFFFFFFF"   // item block: end 112
                                    "0000000000000000 0000000000000000" // no date, size 0
                                    "00080000"                        // attributes 0x800 as in memory
                                    "00000000 00000000"               // creator and type codes
                                    "0000000000000000"                // no last backup date
                                    "00000000"                        // no history
                                    "00");                            // not removed
    const QByteArray written = testsupport::readFile(path);
    ASSERT_EQ(written.size(), 112);
    EXPECT_EQ(written.toHex(' '), expected.toHex(' '));

    // Read back and written again: the same bytes.
    CBackup reread(QStringLiteral("P"));
    {
        CUDArch arch(path, CUDArch::modeRead);
        CBackupFileHeader header;
        ASSERT_TRUE(header.load(arch));
        EXPECT_EQ(header.version(), 22u);
        reread.serialize(arch, false);
    }
    ASSERT_EQ(reread.count(), 1);
    EXPECT_EQ(reread.childAt(0)->getAbsolutePath(), "/a");
    EXPECT_EQ(reread.childAt(0)->attributes(), 0x800u);
    const QString again = file("again.bif");
    {
        CUDArch arch(again, CUDArch::modeWrite);
        ASSERT_TRUE(CBackupFileHeader().save(arch));
        reread.serialize(arch, false);
        ASSERT_TRUE(arch.Close());
    }
    EXPECT_EQ(testsupport::readFile(again), written);
}

TEST_F(CUDArchTest, SiblingsChainAndAReaderThatSkipsStaysInStep)
{
    const QString path = file("chain.bin");
    {
        CUDArch arch(path, CUDArch::modeWrite);
        ASSERT_TRUE(CBackupFileHeader().save(arch));
        arch.BeginBlock(5);
        arch.writeU32(0x11111111);
        arch.writeU32(0x22222222);
        arch.EndBlock();
        arch.BeginBlock(6);
        arch.writeU16(0x3333);
        arch.EndBlock();
        ASSERT_TRUE(arch.Close());
    }
    const QByteArray bytes = testsupport::readFile(path);
    // First block at 20: end 41, next 41; second at 41: end 56, next none.
    EXPECT_EQ(bytes.mid(20, 13).toHex(' '), hex("05 00000029 FFFFFFFF 00000029").toHex(' '));
    EXPECT_EQ(bytes.mid(41, 13).toHex(' '), hex("06 00000038 FFFFFFFF FFFFFFFF").toHex(' '));

    CUDArch arch(path, CUDArch::modeRead);
    CBackupFileHeader header;
    ASSERT_TRUE(header.load(arch));
    EXPECT_FALSE(arch.BeginBlock(6)); // wrong type: position unchanged
    EXPECT_EQ(arch.position(), 20);
    ASSERT_TRUE(arch.BeginBlock(5));
    EXPECT_EQ(arch.readU32(), 0x11111111u);
    // Content left unread is damage, unless the reader skips it.
    EXPECT_THROW(arch.EndBlock(), CUDArchDamaged);
    arch.JumpToEndBlock(); // the second value is never read
    arch.EndBlock();
    ASSERT_TRUE(arch.BeginBlock(6));
    EXPECT_EQ(arch.readU16(), 0x3333);
    // A read that would end exactly at the block's end is allowed; one byte more is not.
    EXPECT_THROW(arch.readU8(), CUDArchDamaged);
    EXPECT_EQ(CUDArch::m_nLastError & 1, 1);
}

TEST_F(CUDArchTest, ReadsAtABlocksEnd)
{
    const QString path = file("nested.bin");
    {
        CUDArch arch(path, CUDArch::modeWrite);
        ASSERT_TRUE(CBackupFileHeader().save(arch));
        arch.BeginBlock(2);
        arch.writeU32(7);
        arch.EndBlock();
        ASSERT_TRUE(arch.Close());
    }
    {
        CUDArch arch(path, CUDArch::modeRead);
        CBackupFileHeader header;
        ASSERT_TRUE(header.load(arch));
        ASSERT_TRUE(arch.BeginBlock(2));
        EXPECT_EQ(arch.readU32(), 7u); // ends exactly at the end
        // The type byte of a nested block at the parent's end is refused.
        EXPECT_THROW(arch.BeginBlock(3), CUDArchDamaged);
    }
}

TEST_F(CUDArchTest, TextsAndDates)
{
    const QString path = file("values.bin");
    const QString nonUtf8Name = QString::fromUtf16(u"a\xDCFF\xDC80z");
    {
        CUDArch arch(path, CUDArch::modeWrite);
        ASSERT_TRUE(CBackupFileHeader().save(arch));
        arch.BeginBlock(1);
        arch.writeText(QString());
        arch.writeText(QStringLiteral(""));
        arch.writeText(QStringLiteral("\u00e4\U0001F600"));
        arch.writeText(nonUtf8Name);
        arch.writeDate(QDateTime());
        arch.writeDate(QDateTime(QDate(2024, 3, 5), QTime(18, 30, 0, 500), Qt::UTC));
        arch.EndBlock();
        ASSERT_TRUE(arch.Close());
    }
    const QByteArray bytes = testsupport::readFile(path);
    EXPECT_EQ(bytes.mid(33, 8), hex("00000000 00000000"));
    EXPECT_EQ(bytes.mid(41, 10).toHex(' '), hex("00000003 E400 3DD8 00DE").toHex(' '));
    CUDArch arch(path, CUDArch::modeRead);
    CBackupFileHeader header;
    ASSERT_TRUE(header.load(arch));
    ASSERT_TRUE(arch.BeginBlock(1));
    EXPECT_TRUE(arch.readText().isNull());
    EXPECT_TRUE(arch.readText().isNull()); // an empty text reads as a missing one
    EXPECT_EQ(arch.readText(), QStringLiteral("\u00e4\U0001F600"));
    EXPECT_EQ(arch.readText(), nonUtf8Name);
    EXPECT_EQ(arch.readDate(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(arch.readDate(), QDateTime(QDate(2024, 3, 5), QTime(18, 30, 0, 500), Qt::UTC));
}

// Writing happens in memory; Close() replaces the file only when all of it is on disk. An abort
// leaves the old file alone, and so does a folder that cannot be written.
TEST_F(CUDArchTest, AbortAndFailedCloseLeaveTheOldFile)
{
    const QString path = file("keep.bif");
    ASSERT_TRUE(testsupport::writeFile(path, "old catalogue"));
    {
        CUDArch arch(path, CUDArch::modeWrite);
        ASSERT_TRUE(CBackupFileHeader().save(arch));
        arch.BeginBlock(1);
        arch.Abort();
        EXPECT_FALSE(arch.Close());
    }
    EXPECT_EQ(testsupport::readFile(path), "old catalogue");
    CUDArch missing(m_dir.path() + "/no/such/folder/x.bif", CUDArch::modeWrite);
    ASSERT_TRUE(CBackupFileHeader().save(missing));
    EXPECT_FALSE(missing.Close());
    EXPECT_FALSE(missing.errorString().isEmpty());
    // No temporary file is left behind.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"keep.bif"});
}

TEST_F(CUDArchTest, ReaderRefusesWhatIsNotARegularFile)
{
    CUDArch folder(m_dir.path(), CUDArch::modeRead);
    EXPECT_FALSE(folder.isOpen());
    CUDArch device(QStringLiteral("/dev/zero"), CUDArch::modeRead);
    EXPECT_FALSE(device.isOpen());
    CUDArch none(file("none"), CUDArch::modeRead);
    EXPECT_FALSE(none.isOpen());
}

} // namespace
