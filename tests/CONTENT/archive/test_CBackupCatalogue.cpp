/*
 * Checks how a CBackup project is written to and read from its catalogue files, a ".bif" with the
 * item tree and a ".bih" with the settings. OldFile builds catalogues of versions 1 to 22 field by
 * field, and the load tests compare what the project makes of them. Other tests save a project
 * filled by richProject, then reload it, damage its bytes or make the write fail, and check both
 * the project's marks and the files on disk. The fixture installs a recording runner and a fake
 * password store as static hooks of CBackup, so messages and password removals can be inspected,
 * and takes them away again after each test.
 */
#include "CBackup.h"

#include "CBArchiveFileName.h"
#include "CBackupContainer.h"
#include "CBackupItem.h"
#include "CUDArch.h"

#include "IPathUtil.h"
#include "RZKeychain.h"

#include "../General/WorkspaceFixture.h"
#include "KeychainTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// ---------------------------------------------------------------------------------------------
// Catalogue files of older versions, written here byte by byte from the record tables.

class OldFile {
public:
    // The version chosen here decides how dates are written, and the record writers ask for it to
    // know which fields belong in the file.
    explicit OldFile(quint32 version) : m_version(version) {}
    void u8(quint8 v) { m_data.append(char(v)); }
    void u16(quint16 v) { be(v, 2); }
    void u32(quint32 v) { be(v, 4); }
    void u64(quint64 v) { be(v, 8); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void bytes(const QByteArray& b) { m_data.append(b); }
    // The length counts UTF-16 units and is written high byte first, but the units themselves go
    // low byte first. "/src" becomes 00 00 00 04, then 2F 00 73 00 72 00 63 00.
    void text(const QString& t)
    {
        u32(quint32(t.size()));
        for (QChar ch : t) {
            m_data.append(char(ch.unicode() & 0xFF));
            m_data.append(char(ch.unicode() >> 8));
        }
    }
    // Up to version 6 a date is text with a fixed offset: 17:30 UTC becomes "2024-03-05 18:30:00
    // +0100". From version 7 on it is the number of seconds since 1970 as a double.
    void date(const QDateTime& d)
    {
        if (m_version <= 6) {
            text(d.toOffsetFromUtc(3600).toString("yyyy-MM-dd HH:mm:ss") + " +0100");
            return;
        }
        const double seconds = double(d.toMSecsSinceEpoch()) / 1000.0;
        quint64 bits;
        // Copies the bits of the double into an integer, which a pointer cast could not do within
        // the language rules, so that u64 can write them high byte first.
        std::memcpy(&bits, &seconds, 8);
        u64(bits);
    }
    // Five words of four bytes, 20 bytes in all, with the version at offset 12. The damage tests
    // below patch files at these offsets.
    void header(quint32 kind)
    {
        u32(0x42545220);
        u32(kind);
        u32(1);
        u32(m_version);
        u32(0);
    }
    // Writes one block: a type byte, three words and then whatever the callback adds. Callbacks
    // may open further blocks, which is how the item tree is nested.
    template <typename F>
    void block(quint8 type, F content)
    {
        const qsizetype start = m_data.size();
        u8(type);
        u32(0);
        u32(0xFFFFFFFF);
        u32(0xFFFFFFFF);
        content();
        // The end is counted from the start of the file, not of the block, and is known only after
        // the content is written. So a zero is written first and its four bytes, just after the
        // type byte, are filled in here, high byte first.
        const quint32 end = quint32(m_data.size());
        for (int i = 0; i < 4; ++i)
            m_data[start + 1 + i] = char(end >> (8 * (3 - i)));
    }
    quint32 version() const { return m_version; }
    QByteArray data() const { return m_data; }

private:
    // Works by shifting, so the result does not depend on the byte order of the machine.
    void be(quint64 v, int width)
    {
        for (int i = width - 1; i >= 0; --i)
            m_data.append(char((v >> (8 * i)) & 0xFF));
    }
    quint32 m_version;
    QByteArray m_data;
};

// 18:30 in Berlin, in line with the stamp in the name of the last archive below.
const QDateTime kBuilt(QDate(2024, 3, 5), QTime(17, 30), Qt::UTC);
const QDateTime kModified(QDate(2023, 1, 2), QTime(3, 4, 5), Qt::UTC);

// Writes the project's settings as a file of the given version holds them. The fields have no tags
// and are told apart only by their order, so a line moved here, or a wrong version limit, shifts
// everything the loader reads after it. Values mostly differ from the defaults, so a field that
// was skipped shows up.
void writeRecord(OldFile& f)
{
    const quint32 v = f.version();
    f.text("Old Project");
    if (v >= 18)
        f.text("Old Project_FILE");
    f.u32(0);
    f.text(QString());
    f.text("/dest/folder");
    if (v >= 3) {
        f.text("Disk");
        f.u32(1);
        f.text("dest/folder");
        f.text("smb://server/share");
        f.boolean(true);
    }
    if (v >= 8)
        f.text("/media/disk");
    if (v >= 19) {
        f.text("VOL-UUID");
        f.boolean(true);
    }
    f.u32(1);           // incremental
    f.boolean(false);   // no compression
    f.u64(650);
    f.u32(17);
    f.text("*.tmp|Cache*");
    f.boolean(true);
    f.u32(3);
    f.u16(4);
    f.u16(5);
    if (v >= 17)
        f.u16(15);
    // From version 18 on the days are a bit mask; before that it is a single day number. The old
    // value 3 must load as 0x04, the third bit.
    f.u16(v >= 18 ? 0x15 : 3);
    f.u16(9);
    if (v >= 19) {
        f.boolean(true);
        f.boolean(true);
    }
    if (v >= 20)
        f.boolean(false);
    if (v >= 22)
        f.boolean(true);
    f.date(kBuilt);
    f.text("incr_Old_Project_2024-03-05_18-30-00_lp.tar");
    f.u32(2);
    for (const char* name : {"full_Old_Project_2024-03-04_18-30-00_lp.tar", "incr_Old_Project_2024-03-05_18-30-00_lp.tar"}) {
        f.text(QString::fromLatin1(name));
        // Before version 15 an archive entry is a bare name, and the loader has to supply an
        // unknown device type of -1 and no address.
        if (v >= 15) {
            f.u32(1);
            f.text("dest/folder");
            f.text("smb://server/share");
        }
    }
    // Version 4 alone has these 24 bytes; from version 5 on the archived colour stands in this
    // place.
    if (v == 4)
        f.bytes(QByteArray(24, '\x77'));
    if (v >= 5) {
        // The older system's archived colour: a grey of 0.5 from version 20 on, before that one that
        // does not decode (the default stays).
        const QByteArray archived =
            v >= 20 ? QByteArray("\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84\x07NSColor\x00\x84\x84"
                                 "\x08NSObject\x00\x85\x84\x01" "c\x03\x84\x02" "ff\x83\x00\x00\x00\x3f\x01\x86",
                                 59)
                    : QByteArray("\x04\x0bstreamtyped\x81\xe8\x03\x84", 16);
        // The length takes a single byte here, unlike the four-byte lengths of texts. The explicit
        // 59 above is needed because the archived bytes contain zeros, at which a plain C string
        // would end.
        f.u8(quint8(archived.size()));
        f.bytes(archived);
    }
    // The flag alone says that there is no date; no date field follows it.
    if (v >= 6)
        f.u8(0); // no next date
    if (v >= 9)
        f.u32(4);
    if (v >= 10)
        f.bytes(QByteArray(16, '\xAB'));
    if (v >= 11)
        f.boolean(true);
    if (v >= 13)
        f.text("UUID-OLD");
    if (v >= 21)
        f.boolean(false);
}

// Writes an item's own record only. Its name stands before this block, and the children of a
// folder follow in a block of their own, both written by the caller.
void writeItem(OldFile& f, bool folder, quint64 size)
{
    const quint32 v = f.version();
    f.block(3, [&] {
        f.date(kModified);
        f.u64(size);
        const quint32 attributes = (folder ? 0x1 : 0) | 0x800 | 0x8000;
        // Turns the value round so that u32, which writes the high byte first, puts it down low
        // byte first: 0x8800 gives 00 88 00 00. The pair of calls has the same effect on either
        // kind of machine.
        f.u32(qFromBigEndian(qToLittleEndian(attributes))); // as in memory: little-endian
        // Folders have no such codes, so the loader must know from the attributes just read
        // whether eight more bytes follow.
        if (v >= 2 && !folder) {
            f.u32(0x54455854);
            f.u32(0x74747874);
        }
        if (v >= 12)
            f.date(kBuilt);
        if (v >= 15) {
            f.u32(2);
            // Two entries of four bytes, with the archive index first and low byte first, then the
            // state: (0, 3) and (1, 2). fromHex ignores the spaces.
            f.bytes(QByteArray::fromHex("0000 0300 0100 0200"));
        }
        if (v >= 16)
            f.boolean(false);
    });
}

// Writes a tree of one folder with two files. A list block starts with a count, then has a name
// and an item block for each entry; a folder is followed by the list of its children inside the
// parent's list.
void writeItems(OldFile& f)
{
    f.block(2, [&] {
        f.u32(1);
        // A top-level item carries its whole path and a child only its own name, so "f.txt" must
        // come out as "/src/f.txt".
        f.text("/src");
        writeItem(f, true, 0);
        f.block(2, [&] {
            f.u32(2);
            f.text("f.txt");
            writeItem(f, false, 1234);
            f.text("._f.txt"); // known only from an archive listing? no: exists, so it stays
            writeItem(f, false, 4);
        });
    });
}

// Writes "<folder>/Old Project_FILE.bif" (and ".bih" from version 14 on) of that version.
QString writeOldCatalogue(const QString& folder, quint32 version)
{
    const QString bif = folder + "/Old Project_FILE.bif";
    OldFile catalogue(version);
    catalogue.header(0x42494E20);
    // The project block is written in each version, but from version 14 on it is empty, because
    // the settings have moved to the header file beside the catalogue.
    catalogue.block(1, [&] {
        if (version <= 13)
            writeRecord(catalogue);
    });
    writeItems(catalogue);
    EXPECT_TRUE(testsupport::writeFile(bif, catalogue.data()));
    if (version >= 14) {
        // Built with the same version as the catalogue but with another kind word, by which a
        // reader tells the two files apart.
        OldFile header(version);
        header.header(0x48445220);
        header.block(1, [&] { writeRecord(header); });
        EXPECT_TRUE(testsupport::writeFile(folder + "/Old Project_FILE.bih", header.data()));
    }
    return bif;
}

class RecordingRunner : public CBackupRunnerLink {
public:
    void registerExternalChange(int code) override { changes.push_back(code); }
    // Joins the options, in decimal, and the text, so that a test can check both with one string
    // comparison.
    void processMessage(const QString& text, qint64 options) override { lines << QString::number(options) + ":" + text; }
    std::vector<int> changes;
    QStringList lines;
};

// Stands in for the system's password store, so most tests need no secret service. Items are
// matched by account alone; the name and kind are only noted in the question.
class FakePasswordStore : public CBackup::PasswordStore {
public:
    bool exists(const QString& name, const QString& kind, const QString& account) override
    {
        asked << name + "|" + kind + "|" + account;
        return accounts.contains(account);
    }
    bool remove(const QString&, const QString&, const QString& account) override
    {
        removed << account;
        // Reports success even if the account was not listed; the tests look at the record of
        // removals instead.
        accounts.removeAll(account);
        return true;
    }
    QStringList accounts;
    QStringList asked;
    QStringList removed;
};

class CatalogueTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_runner = std::make_shared<RecordingRunner>();
        // The factory captures this fixture and gives the same runner to each project, which is
        // why TearDown has to remove it before the fixture goes.
        CBackup::setRunnerFactory([this](CBackup*) { return m_runner; });
        CBackup::setPasswordStore(&m_store);
    }
    void TearDown() override
    {
        // The store is a member too, so the pointer held by CBackup must be cleared before the
        // object ends. The base class is torn down last, the reverse of SetUp.
        CBackup::setPasswordStore(nullptr);
        CBackup::setRunnerFactory(nullptr);
        WorkspaceFixture::TearDown();
    }
    QString backups() const { return workspace() + "/Backups"; }
    // Hidden and system entries are included so that a temporary file left behind by a save would
    // be noticed.
    QStringList backupFiles() const
    {
        return QDir(backups()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // A project with settings, a small tree with history and a hostile name, and two archives.
    std::unique_ptr<CBackup> richProject()
    {
        auto project = std::make_unique<CBackup>(QStringLiteral("Rich"));
        // The name has a letter outside ASCII, which then also appears in the archive names and in
        // the name of the password item.
        project->setName(QStringLiteral("Rich \u00e4"));
        project->setBackupMethod(bmIncremental);
        project->setEncryptionMethod(cmAES128);
        project->setPasswordDigest(QByteArray(16, '\x11'));
        project->setPasswordInKeychain(true);
        project->setExcludePattern(QStringLiteral("*.o"));
        project->setColor(QColor(10, 20, 30, 40));
        project->setNextProcessDate(kBuilt.addDays(1));
        project->setLastBuiltDate(kBuilt);
        CBackup::Schedule schedule;
        schedule.use = true;
        schedule.everyMinutes = 45;
        project->setSchedule(schedule);
        project->location().setDeviceType(1);
        project->location().setMountPoint(QStringLiteral("/media/u/Disk"));
        project->location().setPathFromMountPoint(QStringLiteral("arch"));
        project->location().setVolumeUUID(QStringLiteral("1234-ABCD"));
        project->addArchName(QStringLiteral("full_Rich_\u00e4_2024-03-04_18-30-00_lp.tgz.aes128"));
        project->addArchName(QStringLiteral("incr_Rich_\u00e4_2024-03-05_18-30-00_lp.tgz.aes128.cnt2"));
        CBackupItem* root = project->insertNewItem(QStringLiteral("/data"), nullptr);
        root->setAttributes(cbiaFolder | cbiaIncludedByDefault | cbiaExistsOnDisk);
        root->setModificationDate(kModified);
        // A backslash and a line break are legal in Linux file names and have to come back from
        // the file unchanged.
        CBackupItem* file = root->insertNewItem(QStringLiteral("b\\c\nd"), root);
        file->setSize(99);
        file->setCodes(1, 2);
        file->addHistoryStateChanging(0, 3);
        file->addHistoryStateChanging(1, 2);
        // A lone half of a surrogate pair is not valid UTF-16 and would be lost in a conversion to
        // UTF-8. It survives only if the catalogue stores the units as they are.
        CBackupItem* bad = root->insertNewItem(QString::fromUtf16(u"bad\xDCFFname"), root);
        bad->setLastBackupDate(kBuilt);
        // Every item has a history, so a load adds none of its own.
        bad->addHistoryStateChanging(0, 2);
        root->addHistoryStateChanging(0, 2);
        return project;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<RecordingRunner> m_runner;
    FakePasswordStore m_store;
};

// Goes through each version the loader accepts and checks each field twice over: the stored value
// from the version that introduced it, and the expected fallback before that. A new format version
// needs its limits both here and in the writers above.
TEST_F(CatalogueTest, EveryOlderVersionLoads)
{
    for (quint32 version = 1; version <= 22; ++version) {
        SCOPED_TRACE(version);
        QTemporaryDir dir;
        const QString bif = writeOldCatalogue(dir.path(), version);
        CBackup project(QString{});
        ASSERT_TRUE(project.load(bif, false)) << m_runner->lines.join("\n").toStdString();
        // Loading keeps the version found in the file instead of raising it to the current one.
        EXPECT_EQ(project.catalogueVersion(), version);
        EXPECT_EQ(project.isOldFormat(), version < 14);
        EXPECT_EQ(project.getName(), "Old Project");
        // Before version 18 no file name is stored and the project's name takes its place, even
        // though the catalogue on disk is named differently.
        EXPECT_EQ(project.getFileName(), version >= 18 ? "Old Project_FILE" : "Old Project");
        EXPECT_EQ(project.destPath(), "/dest/folder");
        // Versions 1 and 2 store only the destination path, so the device falls back to type 0
        // with the name "Unknown device".
        EXPECT_EQ(project.location().getDeviceType(), version >= 3 ? 1 : 0);
        EXPECT_EQ(project.location().getDisplayName(), version >= 3 ? "Disk" : "Unknown device");
        EXPECT_EQ(project.location().getURLStr(), version >= 3 ? "smb://server/share" : QString());
        EXPECT_EQ(project.location().getMountPoint(), version >= 8 ? "/media/disk" : QString());
        EXPECT_EQ(project.location().getVolumeUUID(), version >= 19 ? "VOL-UUID" : QString());
        EXPECT_EQ(project.backupMethod(), 1u);
        EXPECT_FALSE(project.useCompression());
        EXPECT_EQ(project.archiveSizeLimit(), 650u);
        EXPECT_EQ(project.filterBits(), 17u);
        EXPECT_EQ(project.excludePattern(), "*.tmp|Cache*");
        EXPECT_TRUE(project.schedule().use);
        EXPECT_EQ(project.schedule().intervalType, 3u);
        EXPECT_EQ(project.schedule().hour, 4);
        EXPECT_EQ(project.schedule().minute, 5);
        EXPECT_EQ(project.schedule().everyMinutes, version >= 17 ? 15 : 0);
        EXPECT_EQ(project.schedule().weekDays, version >= 18 ? 0x15 : 0x04);
        EXPECT_EQ(project.schedule().monthDay, 9);
        EXPECT_EQ(project.isProcessOnMount(), version >= 19);
        // The flag appears in version 20 and is written as false; older files load as true, the
        // value a new project has.
        EXPECT_EQ(project.useAdminRights(), version < 20);
        EXPECT_EQ(project.isAutomountDestination(), version >= 22);
        EXPECT_EQ(project.lastBuiltDate(), kBuilt);
        EXPECT_EQ(project.selectedArchive(), "incr_Old_Project_2024-03-05_18-30-00_lp.tar");
        ASSERT_EQ(project.archives().size(), 2u);
        EXPECT_EQ(project.archives()[1].deviceType, version >= 15 ? 1 : -1);
        EXPECT_EQ(project.archives()[1].url, version >= 15 ? "smb://server/share" : QString());
        // For older versions the archived colour cannot be decoded, so the project must keep the
        // colour of a new one rather than fail to load.
        EXPECT_EQ(project.getColor(),
                  version >= 20 ? QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f) : CBackup(QString{}).getColor());
        EXPECT_FALSE(project.getNextProcessDate().isValid());
        EXPECT_EQ(project.encryptionMethod(), version >= 9 ? 4u : 0u);
        EXPECT_EQ(project.passwordDigest(), version >= 10 ? QByteArray(16, '\xAB') : QByteArray(16, '\0'));
        EXPECT_EQ(project.isPasswordInKeychain(), version >= 11);
        if (version >= 13) {
            EXPECT_EQ(project.getUUID(), "UUID-OLD");
        }
        EXPECT_EQ(project.isStartLate(), version < 21);

        ASSERT_EQ(project.count(), 1);
        const CBackupItem* root = project.childAt(0);
        EXPECT_EQ(root->getAbsolutePath(), "/src");
        EXPECT_TRUE(root->isFolder());
        EXPECT_EQ(root->modificationDate(), kModified);
        // Both children are expected, so the entry beginning with "._" is kept as well.
        ASSERT_EQ(root->count(), 2);
        const CBackupItem* file = root->childNamed("f.txt");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->getAbsolutePath(), "/src/f.txt");
        EXPECT_EQ(file->size(), 1234u);
        // 0x800 | 0x8000 without the folder bit. A mistake in the byte order would give a
        // different value here.
        EXPECT_EQ(file->attributes(), 0x8800u);
        EXPECT_EQ(file->typeCode(), version >= 2 ? 0x74747874u : 0u);
        EXPECT_EQ(file->lastBackupDate(), version >= 12 ? kBuilt : QDateTime());
        if (version >= 15) {
            // Versions 15 and up store the history; the two pairs are the eight bytes from
            // writeItem.
            EXPECT_EQ(file->history(), (QVector<CBIHistoryState>{{0, 3}, {1, 2}}));
        } else {
            EXPECT_FALSE(file->history().isEmpty()); // built from the last backup date
        }
    }
}

TEST_F(CatalogueTest, TopLevelLoadSkipsFolderContentsAndAFullReloadKeepsTheSettings)
{
    const QString bif = writeOldCatalogue(m_dir.path(), 22);
    CBackup project(QString{});
    ASSERT_TRUE(project.loadTopContentLevel(bif, false));
    EXPECT_EQ(project.loadLevel(), quint32(cbllTopLevel));
    ASSERT_EQ(project.count(), 1);
    // The folder itself is there, but its children are left out at this level.
    EXPECT_EQ(project.childAt(0)->count(), 0);
    // The full load that follows brings in the items but must not read the settings over this
    // unsaved change. So a project shown with its top level only can be edited before its contents
    // are loaded.
    project.setExcludePattern(QStringLiteral("changed in memory"));
    project.removeAllItems();
    ASSERT_TRUE(project.load(bif, false));
    EXPECT_EQ(project.childAt(0)->count(), 2);
    EXPECT_EQ(project.excludePattern(), "changed in memory");
}

TEST_F(CatalogueTest, OpenedFromAFileTakesItsFolderAsDestination)
{
    // A folder named like the project is taken as the project's own archive folder, so its parent
    // becomes the destination; a folder with another name is the destination itself. Either way it
    // replaces the "/dest/folder" stored in the file.
    for (const auto& [folderName, expectedTail] : {std::pair{"Old Project", ""}, std::pair{"elsewhere", "/elsewhere"}}) {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/" + folderName;
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString bif = writeOldCatalogue(folder, 22);
        CBackup project(QString{});
        ASSERT_TRUE(project.load(bif, true));
        EXPECT_EQ(project.destPath(), dir.path() + expectedTail);
        // The destination now differs from what the file says, so both marks have to be set.
        EXPECT_TRUE(project.isChanged());
        EXPECT_TRUE(project.isContentChanged());
    }
}

TEST_F(CatalogueTest, SaveReloadRoundTripIsByteExact)
{
    auto project = richProject();
    const QString bif = m_dir.path() + "/one.bif";
    ASSERT_TRUE(project->saveTo(bif, false));
    EXPECT_TRUE(project->lastSaveWroteCatalogue());
    const QByteArray bifBytes = testsupport::readFile(bif);
    const QByteArray bihBytes = testsupport::readFile(m_dir.path() + "/one.bih");

    // Read into a project without a name, so that each value compared below can come only from the
    // files.
    CBackup reread(QString{});
    ASSERT_TRUE(reread.load(bif, false));
    EXPECT_EQ(reread.getName(), project->getName());
    EXPECT_EQ(reread.getUUID(), project->getUUID());
    EXPECT_EQ(reread.getColor(), project->getColor());
    EXPECT_EQ(reread.getNextProcessDate(), project->getNextProcessDate());
    EXPECT_EQ(reread.schedule(), project->schedule());
    EXPECT_EQ(reread.location().getVolumeUUID(), "1234-ABCD");
    const CBackupItem* root = reread.childAt(0);
    ASSERT_EQ(root->count(), 2);
    EXPECT_TRUE(root->childNamed("b\\c\nd"));
    EXPECT_TRUE(root->childNamed(QString::fromUtf16(u"bad\xDCFFname")));

    // Saving the loaded project under another name must give the same bytes for both files. That
    // covers fields not compared above, and it means that neither the file's own name nor the time
    // of saving may enter the content.
    const QString again = m_dir.path() + "/two.bif";
    ASSERT_TRUE(reread.saveTo(again, false));
    EXPECT_EQ(testsupport::readFile(again), bifBytes);
    EXPECT_EQ(testsupport::readFile(m_dir.path() + "/two.bih"), bihBytes);
}

TEST_F(CatalogueTest, NewProjectSavedAtOnce)
{
    CBackup project(QStringLiteral("N"));
    project.setName(QStringLiteral("N"));
    const QString bif = m_dir.path() + "/n.bif";
    ASSERT_TRUE(project.saveTo(bif, false));
    // The comparison below starts after the 20-byte header. The project block is 13 bytes long and
    // ends at 33, or 0x21, which is also where the next block starts. The items block adds 13
    // bytes and a count of 4, ending at 50, or 0x32; having no successor, it holds FFFFFFFF in the
    // last word.
    const QByteArray catalogue = testsupport::readFile(bif);
    // Empty project block, items block with count 0.
    EXPECT_EQ(catalogue.mid(20).toHex(' '),
              QByteArray::fromHex("01 00000021 FFFFFFFF 00000021 02 00000032 FFFFFFFF FFFFFFFF 00000000").toHex(' '));
    const QByteArray header = testsupport::readFile(m_dir.path() + "/n.bih");
    // 0x16 is 22, the version a new project is saved with; the second word is the kind of the
    // settings file.
    EXPECT_EQ(header.left(20).toHex(' '), QByteArray::fromHex("42545220 48445220 00000001 00000016 00000000").toHex(' '));
    // The digest's 16 zero bytes stand before the keychain flag, the UUID and the start-late flag.
    const QByteArray tail = QByteArray(16, '\0') + '\0' + QByteArray::fromHex("00000024");
    // 0x24 is 36, the length of the UUID text. The text itself is new for each project, so the
    // expected bytes stop before it.
    EXPECT_TRUE(header.contains(tail));
}

// Truncated at every offset, a block end moved, headers changed: a clean refusal each time.
TEST_F(CatalogueTest, DamagedFilesAreRefusedCleanly)
{
    auto project = richProject();
    const QString bif = m_dir.path() + "/good.bif";
    const QString bih = m_dir.path() + "/good.bih";
    ASSERT_TRUE(project->saveTo(bif, false));
    const QByteArray goodBif = testsupport::readFile(bif);
    const QByteArray goodBih = testsupport::readFile(bih);
    // Writes a pair of files and tries to load it into a new project, so that one failed attempt
    // cannot affect the next.
    const auto loads = [&](const QByteArray& bifBytes, const QByteArray& bihBytes) {
        const QString b = m_dir.path() + "/case.bif";
        EXPECT_TRUE(testsupport::writeFile(b, bifBytes));
        EXPECT_TRUE(testsupport::writeFile(m_dir.path() + "/case.bih", bihBytes));
        CBackup reader(QString{});
        return reader.load(b, false);
    };
    // The unchanged pair has to load first; otherwise the refusals below would prove nothing about
    // the damage.
    ASSERT_TRUE(loads(goodBif, goodBih));
    for (qsizetype size = 0; size < goodBif.size(); ++size)
        EXPECT_FALSE(loads(goodBif.left(size), goodBih)) << "catalogue cut at " << size;
    for (qsizetype size = 0; size < goodBih.size(); ++size)
        EXPECT_FALSE(loads(goodBif, goodBih.left(size))) << "header cut at " << size;

    // Works on a copy and replaces as many bytes as it inserts, so the other offsets stay valid
    // and the good files remain untouched.
    const auto patched = [](QByteArray bytes, qsizetype at, const QByteArray& with) {
        bytes.replace(at, with.size(), with);
        return bytes;
    };
    // After the 20-byte header and the empty project block, the items block starts at 33, its end
    // stands at 34, its count at 46 and the first text length at 50. An end of 0x22 is 34 and lies
    // within the block's own header; 0x34 is 52 and cuts into the first text. In the settings file
    // the block end stands at 21, and 0x30 falls inside the record.
    const struct {
        const char* what;
        QByteArray bif;
        QByteArray bih;
    } mutations[] = {
        {"magic", patched(goodBif, 0, "XTR "), goodBih},
        {"kind", patched(goodBif, 4, "HDR "), goodBih},
        {"header kind", goodBif, patched(goodBih, 4, "BIN ")},
        {"version 23", patched(goodBif, 12, QByteArray::fromHex("00000017")), goodBih},
        {"version 0", patched(goodBif, 12, QByteArray::fromHex("00000000")), goodBih},
        {"header version 23", goodBif, patched(goodBih, 12, QByteArray::fromHex("00000017"))},
        {"project block type", patched(goodBif, 20, QByteArray::fromHex("02")), goodBih},
        {"items block end past the file", patched(goodBif, 34, QByteArray::fromHex("7FFFFFFF")), goodBih},
        {"items block end inside its header", patched(goodBif, 34, QByteArray::fromHex("00000022")), goodBih},
        {"items block ends before its content", patched(goodBif, 34, QByteArray::fromHex("00000034")), goodBih},
        {"huge item count", patched(goodBif, 46, QByteArray::fromHex("FFFFFFFF")), goodBih},
        {"huge text", patched(goodBif, 50, QByteArray::fromHex("7FFFFFFF")), goodBih},
        {"header record block end short", goodBif, patched(goodBih, 21, QByteArray::fromHex("00000030"))},
    };
    for (const auto& m : mutations) {
        EXPECT_FALSE(loads(m.bif, m.bih)) << m.what;
    }
    // The failure is told with the file's name.
    EXPECT_TRUE(m_runner->lines.last().endsWith("Can't read backup info file \"case.bif\" properly"));
    // No header beside a version-22 catalogue.
    QFile::remove(m_dir.path() + "/case.bih");
    // The last row damaged only the settings file, so the catalogue on disk is a good one and the
    // missing header is the sole reason for the refusal.
    CBackup reader(QString{});
    EXPECT_FALSE(reader.load(m_dir.path() + "/case.bif", false));
}

// A count that says fewer entries than its block holds (one changed byte) is damage: the project
// loads nothing, and no save writes the shortened catalogue over the file.
TEST_F(CatalogueTest, ACountBelowWhatItsBlockHoldsIsDamage)
{
    auto project = richProject();
    const QString bif = backups() + "/Rich.bif";
    const QString bih = backups() + "/Rich.bih";
    ASSERT_TRUE(QDir().mkpath(backups()));
    ASSERT_TRUE(project->saveTo(bif, false));
    const QByteArray goodBif = testsupport::readFile(bif);
    const QByteArray goodBih = testsupport::readFile(bih);
    // Gives the text's bytes as they lie in memory, which on a little-endian machine is also how
    // the catalogue stores them.
    const auto utf16 = [](const QString& text) {
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    // The count stands before the length of the first entry's text.
    const auto countBefore = [&](const QByteArray& bytes, const QStringList& firstNames) {
        // Takes the earliest of the given names, so the test need not know in which order the
        // children were written. From there it goes back 8 bytes: 4 for the text's length and 4
        // for the count. A name that is not found gives -1.
        qsizetype at = -1;
        for (const QString& name : firstNames) {
            const qsizetype found = bytes.indexOf(utf16(name));
            if (found >= 0 && (at < 0 || found < at))
                at = found;
        }
        return at < 0 ? qsizetype(-1) : at - 8;
    };
    // Lowers the count by one and leaves the rest alone, so the block keeps its length and its end
    // but holds one record more than it admits.
    const auto lowered = [](QByteArray bytes, qsizetype at) {
        const quint32 count = qFromBigEndian<quint32>(bytes.constData() + at);
        qToBigEndian<quint32>(count - 1, bytes.data() + at);
        return bytes;
    };
    // The history of "b\\c\nd": two entries (0, 3) and (1, 2).
    const qsizetype history = goodBif.indexOf(QByteArray::fromHex("00000002 00000300 01000200"));
    // An offset of -1 leaves that file undamaged. A top-level load does not descend to children or
    // histories, so only the first and the last case are tried at that level too.
    const struct {
        const char* what;
        qsizetype bifAt;
        qsizetype bihAt;
        bool topLevelToo;
        // What the damage reads as; none: the fields after the count read what is left as other
        // values and fail on their own.
        const char* damage;
    } cases[] = {
        {"top-level items", countBefore(goodBif, {"/data"}), -1, true, "a block holds more than its records"},
        {"children of a folder", countBefore(goodBif, {"b\\c\nd", QString::fromUtf16(u"bad\xDCFFname")}), -1, false,
         "a block holds more than its records"},
        {"history entries", history, -1, false, "a block holds more than its records"},
        {"archives of the project", -1, countBefore(goodBih, {"full_Rich_\u00e4_2024-03-04_18-30-00_lp.tgz.aes128"}),
         true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fails if the search found no place to damage; the good files would then load and the
        // case would mislead.
        ASSERT_GE(std::max(c.bifAt, c.bihAt), 0);
        const QByteArray damagedBif = c.bifAt >= 0 ? lowered(goodBif, c.bifAt) : goodBif;
        const QByteArray damagedBih = c.bihAt >= 0 ? lowered(goodBih, c.bihAt) : goodBih;
        ASSERT_TRUE(testsupport::writeFile(bif, damagedBif));
        ASSERT_TRUE(testsupport::writeFile(bih, damagedBih));
        for (const bool topLevel : {false, true}) {
            if (topLevel && !c.topLevelToo)
                continue;
            CBackup reader(QStringLiteral("Rich"));
            EXPECT_FALSE(topLevel ? reader.loadTopContentLevel(bif, false) : reader.load(bif, false)) << topLevel;
            // Items read before the damage was noticed must not stay, or the project would look
            // complete while it is not.
            EXPECT_EQ(reader.count(), 0);
            EXPECT_TRUE(reader.isCatalogueDamaged());
            if (c.damage)
                EXPECT_TRUE(reader.catalogueDamage().contains(QLatin1String(c.damage)))
                    << reader.catalogueDamage().toStdString();
            // What the quit does with a changed project writes nothing over the files.
            reader.setExcludePattern(QStringLiteral("changed"));
            // Both kinds of save are refused. The quiet one matters most, since elsewhere it goes
            // on to the header after a failed catalogue.
            EXPECT_FALSE(reader.saveTo(bif, false));
            EXPECT_FALSE(reader.saveTo(bif, true));
        }
        // Compares with the damaged bytes, not the good ones: nothing may have been written at
        // all.
        EXPECT_EQ(testsupport::readFile(bif), damagedBif);
        EXPECT_EQ(testsupport::readFile(bih), damagedBih);
    }
    // The files as written load whole.
    ASSERT_TRUE(testsupport::writeFile(bif, goodBif));
    ASSERT_TRUE(testsupport::writeFile(bih, goodBih));
    // The same paths and the same kind of reader succeed with the good bytes, so the damage mark
    // belongs to a project and does not linger for the path.
    CBackup reader(QStringLiteral("Rich"));
    ASSERT_TRUE(reader.load(bif, false));
    ASSERT_EQ(reader.count(), 1);
    EXPECT_EQ(reader.childAt(0)->count(), 2);
    EXPECT_EQ(reader.archives().size(), 2u);
}

// A full disk while saving: the old catalogue and header stay as they were, and the change marks
// stay set.
TEST_F(CatalogueTest, FullDiskLeavesTheOldCatalogue)
{
    // Mounting a file system takes root rights, so the test is skipped for ordinary users.
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root for a small tmpfs";
    testsupport::ScopedTmpfs disk(QStringLiteral("256k"));
    ASSERT_TRUE(disk.isMounted());
    auto project = richProject();
    const QString bif = disk.path() + "/p.bif";
    ASSERT_TRUE(project->saveTo(bif, false));
    const QByteArray oldBif = testsupport::readFile(bif);
    const QByteArray oldBih = testsupport::readFile(disk.path() + "/p.bih");
    // Fill the disk, then make the catalogue bigger than what is left.
    QFile filler(disk.path() + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray chunk(4096, 'x');
    // The flush is part of the condition because QFile buffers: a write can seem to succeed and
    // the full disk shows only when the buffer goes out.
    while (filler.write(chunk) == chunk.size() && filler.flush()) {
    }
    filler.close();
    CBackupItem* root = project->childAt(0);
    // Each name has at least 48 characters at two bytes each, so the names alone need over 190000
    // bytes of a 256k disk that is already full.
    for (int i = 0; i < 2000; ++i)
        root->insertNewItem(QStringLiteral("file number %1 with a long name to fill the space").arg(i), root);
    project->setContentChanged(true);
    project->setChanged(true);
    EXPECT_FALSE(project->saveTo(bif, false));
    EXPECT_FALSE(project->lastSaveWroteCatalogue());
    // The mark has to survive the failure, or a later save could take the catalogue for written
    // and the change would be lost.
    EXPECT_TRUE(project->isContentChanged());
    EXPECT_EQ(testsupport::readFile(bif), oldBif);
    EXPECT_EQ(testsupport::readFile(disk.path() + "/p.bih"), oldBih);
    // No half-written temporary file may remain; hidden files are listed for that reason.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"filler", "p.bif", "p.bih"}));
    EXPECT_TRUE(m_runner->lines.last().contains("Ready"));
    EXPECT_TRUE(m_runner->lines.filter("Can't write backup info file \"p.bif\" properly").size() == 1);
}

TEST_F(CatalogueTest, QuietSaveWritesTheHeaderEvenWhenTheCatalogueFails)
{
    auto project = richProject();
    const QString folder = m_dir.path() + "/h";
    ASSERT_TRUE(QDir().mkpath(folder + "/x.bif")); // a folder where the catalogue should go
    project->setChanged(true);
    // The quiet save reports success because the header was written. Callers learn about the
    // catalogue only from lastSaveWroteCatalogue and the mark that is still set.
    EXPECT_TRUE(project->saveTo(folder + "/x.bif", true));
    EXPECT_FALSE(project->lastSaveWroteCatalogue());
    EXPECT_TRUE(QFileInfo(folder + "/x.bih").isFile());
    EXPECT_TRUE(project->isContentChanged());
    // Not quiet: the header is not written after a failed catalogue.
    QFile::remove(folder + "/x.bih");
    // Header and catalogue belong together, so the ordinary save stops at the first failure and
    // does not leave a header without its catalogue.
    EXPECT_FALSE(project->saveTo(folder + "/x.bif", false));
    EXPECT_FALSE(QFileInfo::exists(folder + "/x.bih"));
}

TEST_F(CatalogueTest, SaveReloadAndDeleteLeaveExactlyTheExpectedFiles)
{
    auto project = richProject();
    const QString base = project->getFileName();
    ASSERT_TRUE(QDir().mkpath(backups()));
    // A file of the same base name with the other extension: the list after the save shows that it
    // is removed, so only one catalogue of the project remains. The file of the other project must
    // stay.
    ASSERT_TRUE(testsupport::writeFile(backups() + "/" + base + ".bifx", "older twin"));
    ASSERT_TRUE(testsupport::writeFile(backups() + "/Other_1.bif", "another project"));
    ASSERT_TRUE(project->save());
    EXPECT_FALSE(project->isContentChanged());
    EXPECT_EQ(backupFiles(), (QStringList{"Other_1.bif", base + ".bif", base + ".bih"}));
    project->setChanged(true);
    ASSERT_TRUE(project->saveProperties());
    EXPECT_FALSE(project->isChanged());

    // This child is never saved. The reload takes the tree from disk again, so the count returns
    // to 2 and the child is gone.
    project->childAt(0)->insertNewItem("added", project->childAt(0));
    ASSERT_TRUE(project->reload());
    EXPECT_EQ(project->childAt(0)->count(), 2);
    EXPECT_EQ(project->loadLevel(), quint32(cbllFull));
    EXPECT_TRUE(m_runner->lines.contains(QString::number(0x4761) + ":Reload content data..."));

    // An archive in the destination and a catalogue opened from elsewhere are never deleted.
    const QString external = m_dir.path() + "/opened.bif";
    ASSERT_TRUE(testsupport::writeFile(external, "external"));
    ASSERT_TRUE(testsupport::writeFile(m_dir.path() + "/opened.bih", "external"));
    // The path now points outside the workspace while close works on the project's own base name.
    // The external pair must survive, and the two files in the workspace must go.
    project->setCataloguePath(external);
    // The fake store reports the account as present, so that closing the project has an item to
    // remove.
    m_store.accounts << project->getUUID();
    project->close();
    EXPECT_EQ(backupFiles(), QStringList{"Other_1.bif"});
    EXPECT_TRUE(QFile::exists(external));
    EXPECT_TRUE(QFile::exists(m_dir.path() + "/opened.bih"));
    EXPECT_EQ(m_store.removed, QStringList{project->getUUID()});
    // The question carries the current name, the kind and the UUID as account, in the form that
    // the fake store writes down.
    EXPECT_EQ(m_store.asked.last(), "QV: Rich \u00e4|Password for backup project|" + project->getUUID());
}

TEST_F(CatalogueTest, ReloadWithoutACatalogueChangesNothing)
{
    auto project = richProject();
    // The project was never saved, so there is nothing to read. The reload must find that out
    // before it drops the items in memory.
    EXPECT_FALSE(project->reload());
    EXPECT_EQ(project->count(), 1);
}

// The password item is found by the project's UUID: after a rename the same item goes.
TEST_F(CatalogueTest, RealSecretServiceItemIsKeyedByTheUuid)
{
    MV_SKIP_WITHOUT_SECRET_SERVICE();
    // The fixture installed the fake store, which would hide the real one; this puts the default
    // back for the rest of the test.
    CBackup::setPasswordStore(nullptr);
    CBackup project(QStringLiteral("Before"));
    project.setName(QStringLiteral("Before"));
    // An account of its own keeps the test away from real items and from those of other test runs.
    project.setUUID(testsupport::uniqueAccount());
    testsupport::AccountCleaner cleaner(project.getUUID());
    ASSERT_TRUE(RZKeychain::addKeychainItemWithItemKindForUsernameWithPassword(
        RZKeychain::projectPasswordItemName("Before"), cnsPasswordForBackupProject, project.getUUID(), "s3cret"));
    project.setName(QStringLiteral("After"));
    // The item was stored under the old name and is looked up under the new one, so it can be
    // found only if the account decides and not the name.
    EXPECT_EQ(RZKeychain::getPasswordFromKeychainItemWithItemKindForUsername(
                  RZKeychain::projectPasswordItemName("After"), cnsPasswordForBackupProject, project.getUUID()),
              "s3cret");
    // Runs after the rename, when the project no longer knows its old name, and still has to
    // remove the item stored under it.
    project.deleteKeychain();
    EXPECT_FALSE(RZKeychain::checkForExistanceOfKeychainItemWithItemKindForUsername(
        RZKeychain::projectPasswordItemName("After"), cnsPasswordForBackupProject, project.getUUID()));
}

} // namespace
