/*
 * Exercises the permission store, a map from lower-cased paths to a piece of data and the date of
 * its last use. The fixture gives each test a workspace, a clock that moves only when told to, and
 * a freshly loaded store. Tests change the store in memory, call SBPSave and then read the file
 * directly, which separates what is remembered from what is written. Expiry is tested by setting
 * the clock back before storing an entry and forward again before saving.
 */
#include "SandBoxPermissions.h"

#include "TestSupport.h"
#include "WorkspaceFixture.h"

#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kDay = 86400;

// The texts end in Z, so they are parsed as UTC; the result doesn't depend on the time zone of the
// machine.
QDateTime at(const char* isoUtc) { return QDateTime::fromString(QString::fromLatin1(isoUtc), Qt::ISODate).toUTC(); }

// SandBoxPermissions is used through static calls, so its contents outlive a single test. The
// forced load in SetUp is what gives each test a store that matches its own workspace.
class SandBoxStore : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(workspace()));
        // The clock goes in before the load so that everything the store does in a test sees the
        // manual time.
        m_scoped.emplace(&m_clock);
        ASSERT_TRUE(SandBoxPermissions::SBPLoad(true));
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp, so the manual clock is released before the
        // base fixture ends.
        m_scoped.reset();
        WorkspaceFixture::TearDown();
    }

    QString storeFile() const { return workspace() + QStringLiteral("/QV2Perm.bip"); }
    // Reads the file itself and not the store, so a test can tell saved entries from remembered
    // ones. A failed read is recorded and an empty map is returned.
    QVariantMap fileContent() const
    {
        QVariantMap dict;
        EXPECT_TRUE(platform::PropertyList::readDictionary(storeFile(), &dict));
        return dict;
    }
    void writeStoreFile(const QVariantMap& dict) const
    {
        // A failing ASSERT leaves only this helper; the calling test would go on.
        ASSERT_TRUE(platform::PropertyList::writeFile(storeFile(), dict));
    }

    platform::ManualClock m_clock{at("2024-06-01T12:00:00Z")};
    // Declared after the clock it points to, so it is also destroyed before it.
    std::optional<platform::ScopedClock> m_scoped;
};

} // namespace

TEST_F(SandBoxStore, FilesLieInTheWorkspace)
{
    EXPECT_EQ(SandBoxPermissions::BIPFileName(), storeFile());
    EXPECT_EQ(SandBoxPermissions::prefsFileName(), workspace() + QStringLiteral("/QV2Prefs.bip"));
    EXPECT_TRUE(SandBoxPermissions::permDict().isEmpty());
}

// The key is the whole path in lower case, non-ASCII letters included: Ä is found as ä. The data
// stays as given, which is why the original spelling can still be read back.
TEST_F(SandBoxStore, EntriesAreFoundByTheLowerCasedPath)
{
    const struct {
        QString stored;
        QString asked;
        QString key;
    } cases[] = {
        {QStringLiteral("/Home/Anna/Documents"), QStringLiteral("/home/anna/DOCUMENTS"), QStringLiteral("/home/anna/documents")},
        {QStringLiteral(u"/media/anna/ÄUSSERE Platte"), QStringLiteral(u"/MEDIA/ANNA/äussere platte"),
         QStringLiteral(u"/media/anna/äussere platte")},
        {QStringLiteral("/srv/plain"), QStringLiteral("/srv/plain"), QStringLiteral("/srv/plain")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        const QByteArray data = c.stored.toUtf8();
        SandBoxPermissions::setPermObjectForKey(data, c.stored);
        EXPECT_EQ(SandBoxPermissions::permObjectForKey(c.asked), data);
        const QVariantList entry = SandBoxPermissions::permDict().value(c.key).toList();
        // An entry is a list of exactly two values, the data and then the date. The date can be
        // compared for equality because the manual clock stands still between storing and
        // checking.
        ASSERT_EQ(entry.size(), 2);
        EXPECT_EQ(entry[0].toByteArray(), data);
        EXPECT_EQ(entry[1].toDateTime(), m_clock.now());
    }
    EXPECT_TRUE(SandBoxPermissions::permObjectForKey(QStringLiteral("/not/stored")).isNull());

    // Saved and loaded again, they are all still there.
    ASSERT_TRUE(SandBoxPermissions::SBPSave());
    // Loading again replaces the store with what the file holds, so the checks below test the
    // saved form and not leftovers in memory.
    ASSERT_TRUE(SandBoxPermissions::SBPLoad(true));
    EXPECT_EQ(SandBoxPermissions::permDict().size(), 3);
    EXPECT_EQ(SandBoxPermissions::permObjectForKey(QStringLiteral("/SRV/PLAIN")), QByteArray("/srv/plain"));
}

// The limit is strict: an age of exactly 180 days is kept and one second more is dropped. An entry
// dated in the future, here with an age of minus one day, is kept as well.
TEST_F(SandBoxStore, SavingDropsEntriesUnusedForMoreThan180Days)
{
    const QDateTime now = m_clock.now();
    const struct {
        const char* key;
        qint64 ageSecs;
        bool kept;
    } cases[] = {
        {"/used/181/days/ago", 181 * kDay, false},
        {"/used/180/days/and/a/second/ago", 180 * kDay + 1, false},
        {"/used/exactly/180/days/ago", 180 * kDay, true},
        {"/used/179/days/ago", 179 * kDay, true},
        {"/used/today", 0, true},
        {"/used/tomorrow", -kDay, true},
    };
    for (const auto& c : cases) {
        // Storing stamps the entry with the current time, so the clock has to be at the wanted age
        // before the call. For the age of -86400 this sets it to tomorrow.
        m_clock.set(now.addSecs(-c.ageSecs));
        SandBoxPermissions::setPermObjectForKey(QByteArray(c.key), QString::fromLatin1(c.key));
    }
    m_clock.set(now);
    ASSERT_TRUE(SandBoxPermissions::SBPSave());
    const QVariantMap saved = fileContent();
    for (const auto& c : cases)
        EXPECT_EQ(saved.contains(QString::fromLatin1(c.key)), c.kept) << c.key;
    // The store in memory agrees with the file.
    EXPECT_EQ(SandBoxPermissions::permDict().keys(), saved.keys());
}

// Both entries are 179 days old when /a is read. Two days later /b has reached 181 days and is
// dropped, while /a counts only the 2 days since it was read.
TEST_F(SandBoxStore, ReadingAnEntryRenewsIt)
{
    const QDateTime now = m_clock.now();
    m_clock.set(now.addSecs(-179 * kDay));
    SandBoxPermissions::setPermObjectForKey(QByteArray("/a"), QStringLiteral("/a"));
    SandBoxPermissions::setPermObjectForKey(QByteArray("/b"), QStringLiteral("/b"));
    m_clock.set(now);
    EXPECT_EQ(SandBoxPermissions::permObjectForKey(QStringLiteral("/a")), QByteArray("/a"));
    m_clock.advanceSecs(2 * kDay);
    ASSERT_TRUE(SandBoxPermissions::SBPSave());
    EXPECT_EQ(fileContent().keys(), QStringList{QStringLiteral("/a")});
}

TEST_F(SandBoxStore, AllEntriesExpiredLeavesNoStoreFile)
{
    const QDateTime now = m_clock.now();
    m_clock.set(now.addSecs(-200 * kDay));
    SandBoxPermissions::setPermObjectForKey(QByteArray("/old/one"), QStringLiteral("/old/one"));
    SandBoxPermissions::setPermObjectForKey(QByteArray("/old/two"), QStringLiteral("/old/two"));
    // At this moment the entries are new, so the save writes a file. The later save then has
    // something to remove.
    ASSERT_TRUE(SandBoxPermissions::SBPSave());
    ASSERT_TRUE(QFileInfo::exists(storeFile()));

    m_clock.set(now);
    // With each entry expired, the file is deleted and not replaced by an empty dictionary, and
    // the save still reports success.
    ASSERT_TRUE(SandBoxPermissions::SBPSave());
    EXPECT_FALSE(QFileInfo::exists(storeFile()));
    EXPECT_TRUE(SandBoxPermissions::permDict().isEmpty());
    ASSERT_TRUE(SandBoxPermissions::SBPLoad(true));
    EXPECT_TRUE(SandBoxPermissions::permObjectForKey(QStringLiteral("/old/one")).isNull());

    // An empty store with no file stays without one.
    ASSERT_TRUE(SandBoxPermissions::SBPSave());
    EXPECT_FALSE(QFileInfo::exists(storeFile()));
}

TEST_F(SandBoxStore, OlderBareDataEntriesAreReadAndRewritten)
{
    // Four stored forms: two entries of bare data, a string, and a list of the right length whose
    // first value is text and not data. Only bare data is usable here.
    writeStoreFile({
        {QStringLiteral("/bare"), QByteArray("/Bare")},
        {QStringLiteral("/kept/bare"), QByteArray("/kept/bare")},
        {QStringLiteral("/string"), QStringLiteral("no data")},
        {QStringLiteral("/array/of/text"), QVariantList{QStringLiteral("x"), at("2024-05-01T00:00:00Z")}},
    });
    ASSERT_TRUE(SandBoxPermissions::SBPLoad(true));
    // Reading is what converts a bare entry: it becomes a list of data and current date in memory,
    // and the next save writes that form.
    EXPECT_EQ(SandBoxPermissions::permObjectForKey(QStringLiteral("/bare")), QByteArray("/Bare"));
    const QVariantList entry = SandBoxPermissions::permDict().value(QStringLiteral("/bare")).toList();
    ASSERT_EQ(entry.size(), 2);
    EXPECT_EQ(entry[0].toByteArray(), QByteArray("/Bare"));
    EXPECT_EQ(entry[1].toDateTime(), m_clock.now());
    // Entries of other kinds answer no data.
    EXPECT_TRUE(SandBoxPermissions::permObjectForKey(QStringLiteral("/string")).isNull());
    EXPECT_TRUE(SandBoxPermissions::permObjectForKey(QStringLiteral("/array/of/text")).isNull());

    ASSERT_TRUE(SandBoxPermissions::SBPSave());
    const QVariantMap saved = fileContent();
    EXPECT_EQ(saved.value(QStringLiteral("/bare")).typeId(), QMetaType::QVariantList);
    // An entry not read keeps its form; bare data has no date, so it never expires.
    EXPECT_EQ(saved.value(QStringLiteral("/kept/bare")).toByteArray(), QByteArray("/kept/bare"));
    // An entry of an unknown kind answers no data but is carried over by the save, not thrown
    // away.
    EXPECT_TRUE(saved.contains(QStringLiteral("/string")));
}

// Storing, reading and making a bookmark all change the store in memory, yet none of them may
// touch the disk.
TEST_F(SandBoxStore, OnlySavingWritesTheFile)
{
    SandBoxPermissions::setPermObjectForKey(QByteArray("/x"), QStringLiteral("/x"));
    SandBoxPermissions::permObjectForKey(QStringLiteral("/x"));
    EXPECT_TRUE(SandBoxPermissions::URLPermissionsBookmark(home()));
    EXPECT_FALSE(QFileInfo::exists(storeFile()));
    ASSERT_TRUE(SandBoxPermissions::SBPSave());
    EXPECT_TRUE(QFileInfo::exists(storeFile()));
    // The store names the user's folders: only the user reads it.
    EXPECT_EQ(QFile::permissions(storeFile()) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

// After a failed load the store starts empty. Saving it then would replace a file that might still
// be recovered, so the save is refused with an error text and the file must keep its exact bytes.
TEST_F(SandBoxStore, AStoreFileThatDoesNotParseIsKept)
{
    const QByteArray garbage("<?xml version=\"1.0\"?><plist><dict><key>/a</key>");
    ASSERT_TRUE(testsupport::writeFile(storeFile(), garbage));
    EXPECT_FALSE(SandBoxPermissions::SBPLoad(true));
    EXPECT_TRUE(SandBoxPermissions::permDict().isEmpty());
    SandBoxPermissions::setPermObjectForKey(QByteArray("/new"), QStringLiteral("/new"));
    QString error;
    EXPECT_FALSE(SandBoxPermissions::SBPSave(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(testsupport::readFile(storeFile()), garbage);

    // Once the file is gone, the store works again.
    ASSERT_TRUE(QFile::remove(storeFile()));
    ASSERT_TRUE(SandBoxPermissions::SBPLoad(true));
    SandBoxPermissions::setPermObjectForKey(QByteArray("/new"), QStringLiteral("/new"));
    EXPECT_TRUE(SandBoxPermissions::SBPSave());
}

// A null value or a null path is ignored without an entry. Looking up a null path gives null data.
TEST_F(SandBoxStore, NothingIsStoredWithoutDataOrPath)
{
    SandBoxPermissions::setPermObjectForKey(QByteArray(), QStringLiteral("/no/data"));
    SandBoxPermissions::setPermObjectForKey(QByteArray("/no/key"), QString());
    EXPECT_TRUE(SandBoxPermissions::permDict().isEmpty());
    EXPECT_TRUE(SandBoxPermissions::permObjectForKey(QString()).isNull());
}

// A bookmark is made only for an absolute path that exists. Its data is the path in UTF-8 with its
// case intact, so it can be turned back into the same path even though the key is lower-cased.
TEST_F(SandBoxStore, BookmarksAreThePathsUtf8Bytes)
{
    const QString folder = home() + QStringLiteral(u"/Fotos Ünd Mehr");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = home() + QStringLiteral("/Notes.TXT");
    ASSERT_TRUE(testsupport::writeFile(file, "notes"));
    const struct {
        const char* what;
        QString path;
        bool made;
    } cases[] = {
        {"existing folder", folder, true},
        {"existing file", file, true},
        {"missing path", home() + QStringLiteral("/missing"), false},
        {"relative path", QStringLiteral("relative/path"), false},
        {"empty path", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SandBoxPermissions::URLPermissionsBookmark(c.path), c.made);
        const QByteArray stored = SandBoxPermissions::permObjectForKey(c.path);
        // The refused cases must leave no entry, so the result of the call and the presence of
        // data have to agree.
        EXPECT_EQ(!stored.isNull(), c.made);
        if (c.made) {
            EXPECT_EQ(stored, c.path.toUtf8());
            EXPECT_EQ(SandBoxPermissions::pathForBookmarkData(stored), c.path);
        }
    }
    EXPECT_TRUE(SandBoxPermissions::pathForBookmarkData(QByteArray("relative")).isEmpty());
    // Data that isn't valid UTF-8 gives no path, just as a relative path does above.
    EXPECT_TRUE(SandBoxPermissions::pathForBookmarkData(QByteArray("\xff\xfe", 2)).isEmpty());
}

// Only the empty path is refused, whatever askUser says; a folder that doesn't exist is still
// answered with true. The last check shows that preparing access adds no entry to the store.
TEST_F(SandBoxStore, PreparingAccessNeverAsks)
{
    const struct {
        QString path;
        bool askUser;
        bool answer;
    } cases[] = {
        {QString(), true, false},
        {QString(), false, false},
        {QStringLiteral("/"), false, true},
        {QStringLiteral("/some/missing/folder"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(SandBoxPermissions::pathPermissionsPrepareAskUser(c.path, c.askUser), c.answer);
        EXPECT_EQ(SandBoxPermissions::pathForcePermissionsPrepare(c.path), c.answer);
    }
    EXPECT_TRUE(SandBoxPermissions::permDict().isEmpty());
}
