#include "CBackup.h"

#include "CBFileNameCodec.h"
#include "CBackupContainer.h"
#include "CBackupItem.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray path8(const QString& path) { return fileNameToBytes(path); }

// Makes a file whose name may be any bytes.
void makeFile(const QByteArray& path, const QByteArray& content = "x")
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

// Decodes tar's "escape" quoting of a listed name.
QByteArray unescapeListing(const QByteArray& line)
{
    QByteArray out;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) != '\\' || i + 1 >= line.size()) {
            out.append(line.at(i));
            continue;
        }
        const char next = line.at(++i);
        switch (next) {
        case 'n': out.append('\n'); break;
        case 't': out.append('\t'); break;
        case 'r': out.append('\r'); break;
        case 'a': out.append('\a'); break;
        case 'b': out.append('\b'); break;
        case 'f': out.append('\f'); break;
        case 'v': out.append('\v'); break;
        case '\\': out.append('\\'); break;
        default:
            if (next >= '0' && next <= '7' && i + 2 < line.size()) {
                out.append(char(line.mid(i, 3).toInt(nullptr, 8)));
                i += 2;
            } else {
                out.append(next);
            }
        }
    }
    return out;
}

class ItemTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path() + "/src";
        ASSERT_TRUE(QDir().mkpath(m_root));
    }
    QStringList listNames(CBackup& project, bool incremental)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        double total = 0;
        project.collectIncludedFilesToStream(&buffer, incremental, total);
        QStringList names;
        for (const QByteArray& name : buffer.data().split('\0'))
            if (!name.isEmpty())
                names << fileNameFromBytes(name);
        return names;
    }
    QTemporaryDir m_dir;
    QString m_root;
};

TEST(FileNameCodec, NonUtf8NamesRoundTrip)
{
    const QByteArray cases[] = {
        "plain", "\xc3\xa4", "bad\xff", "\x80\x81\xfe", "\xed\xa0\x80", "\xf0\x9f\x92\x80 skull", "\xc0\xaf",
        "\xf4\x90\x80\x80", QByteArray("nul\0in", 6).left(3), "trail\xe2\x82",
        // U+FEFF (a byte order mark) is a character of the name wherever it stands.
        "\xef\xbb\xbf" "lead", "mid\xef\xbb\xbf" "dle", "\xef\xbb\xbf\xef\xbb\xbf", "\xff\xef\xbb\xbf",
    };
    for (const QByteArray& bytes : cases) {
        const QString name = fileNameFromBytes(bytes);
        EXPECT_EQ(fileNameToBytes(name), bytes) << bytes.toHex().toStdString();
    }
    EXPECT_EQ(fileNameFromBytes("\xc3\xa4"), QString(QChar(0xE4)));
    EXPECT_EQ(fileNameFromBytes("a\xff"), QString::fromUtf16(u"a\xDCFF"));
    // A real character whose second unit lies in the byte range stays a character.
    EXPECT_EQ(fileNameToBytes(QStringLiteral("\U0001F480")), QByteArray("\xf0\x9f\x92\x80"));
}

TEST_F(ItemTreeTest, InsertKeepsSortedCaseInsensitiveOrderAndKeepsCaseTwins)
{
    CBackup project(QStringLiteral("P"));
    CBackupItem* root = project.insertNewItem(m_root, nullptr);
    ASSERT_TRUE(root);
    EXPECT_EQ(project.insertNewItem(m_root + "/", nullptr), root); // trailing slash dropped
    for (const char* name : {"b", "A", "c", "B2"})
        ASSERT_TRUE(root->insertNewItem(QString::fromLatin1(name), root));
    // Differs from "A" only in case: another file, an item of its own, found again by its name.
    CBackupItem* twin = root->insertNewItem("a", root);
    ASSERT_TRUE(twin);
    EXPECT_NE(twin, root->childNamed("A"));
    EXPECT_EQ(root->insertNewItem("a", root), twin);
    EXPECT_EQ(root->insertNewItem("A", root), root->childNamed("A"));
    QStringList order;
    for (qsizetype i = 0; i < root->count(); ++i)
        order << root->childAt(i)->getName();
    EXPECT_EQ(order, (QStringList{"A", "a", "b", "B2", "c"}));
    // Top-level twins too.
    CBackupItem* upper = project.insertNewItem(m_root.chopped(3) + "SRC", nullptr);
    ASSERT_TRUE(upper);
    EXPECT_NE(upper, root);
    EXPECT_EQ(project.count(), 2);
    EXPECT_EQ(root->childNamed("B2")->getAbsolutePath(), m_root + "/B2");
    EXPECT_EQ(root->childNamed("B2")->getPath(), "src/B2");
}

TEST_F(ItemTreeTest, HistoryStates)
{
    CBackupItem item(QStringLiteral("/x"), nullptr, nullptr);
    item.addHistoryStateChanging(0, 3);
    item.addHistoryStateChanging(2, 2);
    EXPECT_TRUE(item.isInsertedInArchive(1));
    EXPECT_FALSE(item.isInsertedInArchive(2));
    EXPECT_FALSE(item.isInsertedInArchives(2, 5));
    EXPECT_TRUE(item.isInsertedInArchives(0, 5));
    EXPECT_TRUE(item.isInsertedInArchives(5, 0));
}

TEST_F(ItemTreeTest, FiltersByPatternIgnoreCaseAndNeverMatchASlash)
{
    CBackup project(QStringLiteral("P"));
    project.setFilterBits(cbfExcludeByPattern);
    project.setExcludePattern(QStringLiteral("*.tmp||Cache*|a/b"));
    for (const char* name : {"A.TMP", "caches", "keep.txt", "a"})
        makeFile(path8(m_root + "/" + name));
    CBackupItem* root = project.addItemFromDisk(m_root);
    root->refreshFromDisk(&project, true, false, false);
    EXPECT_FALSE(root->childNamed("A.TMP")->isIncluded());
    EXPECT_FALSE(root->childNamed("caches")->isIncluded());
    EXPECT_TRUE(root->childNamed("keep.txt")->isIncluded());
    EXPECT_TRUE(root->childNamed("a")->isIncluded());
    // With force, a match is excluded for good.
    root->applyFilters(&project, true, true);
    EXPECT_TRUE(root->childNamed("caches")->attributes() & cbiaExcluded);
}

TEST_F(ItemTreeTest, IncludingVolumesBelowATopLevelItemExcludesIt)
{
    CBackup project(QStringLiteral("P"));
    CBackupItem* root = project.insertNewItem(QStringLiteral("/"), nullptr);
    CBackupItem* volumes = root->insertNewItem("Volumes", root);
    volumes->setIncludeByUser(true);
    EXPECT_TRUE(volumes->attributes() & cbiaExcluded);
    CBackupItem* other = root->insertNewItem("home", root);
    other->setIncludeByUser(true);
    EXPECT_TRUE(other->attributes() & cbiaIncludedByUser);
    other->setIncludeByUser(false);
    EXPECT_FALSE(other->isIncluded());
}

// A source of "/" is never walked into the kernel's folders, the run-time state or mounted media.
TEST_F(ItemTreeTest, WalkingTheRootStaysOutOfVirtualFileSystems)
{
    CBackup project(QStringLiteral("P"));
    CBackupItem* root = project.addItemFromDisk(QStringLiteral("/"));
    ASSERT_TRUE(root);
    root->refreshFromDisk(&project, false, false, false);
    // One level: refresh the children of "/" without descending further.
    if (DIR* dir = ::opendir("/")) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                root->insertNewItem(fileNameFromBytes(name), root);
        }
        ::closedir(dir);
    }
    for (qsizetype i = 0; i < root->count(); ++i)
        root->childAt(i)->refreshFromDisk(&project, false, false, true);
    for (const char* name : {"proc", "sys", "dev", "run", "media", "mnt"}) {
        CBackupItem* item = root->childNamed(QString::fromLatin1(name));
        if (!item)
            continue;
        EXPECT_TRUE(item->attributes() & cbiaExcluded) << name;
        EXPECT_FALSE(item->existsOnDisk()) << name;
    }
    if (CBackupItem* etc = root->childNamed("etc")) {
        EXPECT_TRUE(etc->existsOnDisk());
        EXPECT_TRUE(etc->isIncluded());
    }
    // A source below /proc itself is walked when asked for.
    CBackupItem* asked = project.addItemFromDisk(QStringLiteral("/proc/self"));
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->existsOnDisk());
}

// Hostile names go to real tar unchanged: the archive's listing equals the included set.
TEST_F(ItemTreeTest, TarTakesTheFileListExactly)
{
    const QByteArray root = path8(m_root);
    const QList<QByteArray> names = {
        "back\\slash", "new\nline", "-leading-dash", "double\"quote", "star*", "quest?", "br[ack]et", "blank name",
        "bad\xff" "byte", "tab\there", "--verbose", "@at", "\xef\xbb\xbf" "mark", "mid\xef\xbb\xbf" "mark",
    };
    ASSERT_EQ(::mkdir((root + "/sub dir").constData(), 0755), 0);
    for (const QByteArray& name : names)
        makeFile(root + "/" + name);
    makeFile(root + "/sub dir/inner\\n");
    makeFile(root + "/excluded.tmp");

    CBackup project(QStringLiteral("P"));
    project.setFilterBits(cbfExcludeByPattern);
    project.setExcludePattern(QStringLiteral("*.tmp"));
    CBackupItem* item = project.addItemFromDisk(m_root);
    ASSERT_TRUE(item);
    project.refreshFromDisk(&project, true, false, true);
    const QString listPath = m_dir.path() + "/list";
    QFile list(listPath);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    double total = 0;
    const qint64 written = project.collectIncludedFilesToStream(&list, false, total);
    list.close();

    QSet<QByteArray> expected{root.mid(1), (root + "/sub dir").mid(1), (root + "/sub dir/inner\\n").mid(1)};
    for (const QByteArray& name : names)
        expected.insert((root + "/" + name).mid(1));
    EXPECT_EQ(written, expected.size());
    EXPECT_EQ(total, double(names.size() + 1));

    const QString archive = m_dir.path() + "/out.tar";
    QByteArray output;
    ASSERT_TRUE(testsupport::runTool("/usr/bin/tar", {"-c", "-f", archive, "--null", "--no-unquote",
                                                      "--verbatim-files-from", "--no-recursion", "-T", listPath},
                                     &output))
        << output.toStdString();
    ASSERT_TRUE(testsupport::runTool("/usr/bin/tar", {"-t", "-f", archive, "--quoting-style=escape"}, &output));
    QSet<QByteArray> listed;
    for (const QByteArray& line : output.split('\n')) {
        if (line.isEmpty() || line.startsWith("/usr/bin/tar:"))
            continue;
        QByteArray name = unescapeListing(line);
        if (name.endsWith('/'))
            name.chop(1);
        listed.insert(name);
    }
    EXPECT_EQ(listed, expected);
}

// An incremental list takes only what changed since the recorded date, with its folders first.
TEST_F(ItemTreeTest, IncrementalListPicksOnlyWhatChanged)
{
    ASSERT_TRUE(QDir().mkpath(m_root + "/deep/er"));
    for (const char* name : {"/a", "/b", "/deep/c", "/deep/er/d"})
        makeFile(path8(m_root + name));
    CBackup project(QStringLiteral("P"));
    project.addItemFromDisk(m_root);
    project.refreshFromDisk(&project, true, false, true);
    const QStringList full = listNames(project, false);
    EXPECT_EQ(full.size(), 7);
    // The build succeeded at a moment after every file's date.
    const QDateTime built = QDateTime::currentDateTimeUtc().addSecs(60);
    project.setLastBackupDateToItems(built);
    project.clearIncludedToStreamFlag();
    EXPECT_TRUE(listNames(project, true).isEmpty());

    // One file changes later.
    QFile changed(m_root + "/deep/er/d");
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    ASSERT_TRUE(changed.setFileTime(built.addSecs(60), QFileDevice::FileModificationTime));
    changed.close();
    project.refreshFromDisk(&project, true, false, true);
    project.clearIncludedToStreamFlag();
    EXPECT_EQ(listNames(project, true), (QStringList{m_root, m_root + "/deep", m_root + "/deep/er", m_root + "/deep/er/d"}));
}

TEST_F(ItemTreeTest, HistoryAfterABuildAndMissingSources)
{
    makeFile(path8(m_root + "/f"));
    CBackup project(QStringLiteral("P"));
    project.addItemFromDisk(m_root);
    project.refreshFromDisk(&project, true, false, true);
    const QString gone = m_dir.path() + "/gone";
    makeFile(path8(gone));
    project.addItemFromDisk(gone);
    QFile::remove(gone);
    project.refreshFromDisk(&project, true, false, true);
    listNames(project, false);
    EXPECT_EQ(project.warningCount(), 1u);
    EXPECT_EQ(project.computeTotalFileCount(), 1u);
    project.addHistoryDataForBackupArchive(0);
    const CBackupItem* file = project.childAt(1)->childNamed("f");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->history(), (QVector<CBIHistoryState>{{0, 3}}));
    EXPECT_EQ(project.childAt(0)->history(), (QVector<CBIHistoryState>{{0, 0}}));
    // Unchanged state: no new entry.
    project.clearIncludedToStreamFlag();
    listNames(project, false);
    project.addHistoryDataForBackupArchive(1);
    EXPECT_EQ(file->history().size(), 1);
}

// A folder is put into an archive as a folder; once it is a file, what lay below it is neither on
// disk nor in the next archive, while the older archive keeps it; removing that later archive
// takes its entries from below the file too.
TEST_F(ItemTreeTest, HistoryKnowsTheFoldersOfEachArchive)
{
    ASSERT_TRUE(QDir().mkpath(m_root + "/folder"));
    makeFile(path8(m_root + "/folder/inner"));
    makeFile(path8(m_root + "/file"));
    CBackup project(QStringLiteral("P"));
    project.addItemFromDisk(m_root);
    project.refreshFromDisk(&project, true, false, true);
    listNames(project, false);
    project.addHistoryDataForBackupArchive(0);
    CBackupItem* root = project.childAt(0);
    CBackupItem* folder = root->childNamed("folder");
    ASSERT_TRUE(folder);
    const CBackupItem* inner = folder->childNamed("inner");
    ASSERT_TRUE(inner);
    EXPECT_EQ(folder->history(), (QVector<CBIHistoryState>{{0, cbhsInArchive | cbhsOnDisk | cbhsFolder}}));
    EXPECT_EQ(root->childNamed("file")->history(), (QVector<CBIHistoryState>{{0, cbhsInArchive | cbhsOnDisk}}));

    ASSERT_TRUE(QDir(m_root + "/folder").removeRecursively());
    makeFile(path8(m_root + "/folder"), "a file now");
    project.refreshFromDisk(&project, true, false, true);
    project.clearIncludedToStreamFlag();
    listNames(project, false);
    project.addHistoryDataForBackupArchive(1);
    EXPECT_EQ(folder->history(), (QVector<CBIHistoryState>{{0, cbhsInArchive | cbhsOnDisk | cbhsFolder},
                                                           {1, cbhsInArchive | cbhsOnDisk}}));
    EXPECT_TRUE(inner->isInsertedInArchive(0));
    EXPECT_FALSE(inner->isInsertedInArchive(1));
    EXPECT_EQ(inner->history(), (QVector<CBIHistoryState>{{0, cbhsInArchive | cbhsOnDisk}, {1, 0}}));

    project.removeHistoryDataForBackupArchive(1);
    EXPECT_EQ(inner->history(), (QVector<CBIHistoryState>{{0, cbhsInArchive | cbhsOnDisk}}));
}

} // namespace

namespace {

class ExcludingRunner : public CBackupRunnerLink {
public:
    QStringList prepareSystemExcludeListForPath(const QString& path) override
    {
        asked << path;
        return patterns;
    }
    QStringList patterns;
    QStringList asked;
};

// The runner's system exclude list takes out what it names, with everything below it.
TEST_F(ItemTreeTest, SystemExcludeListSkipsWhatItNames)
{
    ASSERT_TRUE(QDir().mkpath(m_root + "/skip/deeper"));
    ASSERT_TRUE(QDir().mkpath(m_root + "/keep"));
    for (const char* name : {"/skip/deeper/x", "/keep/y", "/keep/old.cache", "/z"})
        makeFile(path8(m_root + name));
    auto runner = std::make_shared<ExcludingRunner>();
    runner->patterns = {m_root + "/skip/*", ".cache*"};
    CBackup::setRunnerFactory([runner](CBackup*) { return runner; });
    CBackup project(QStringLiteral("P"));
    CBackup::setRunnerFactory(nullptr);
    project.addItemFromDisk(m_root);
    project.refreshFromDisk(&project, true, false, true);
    EXPECT_EQ(listNames(project, false), (QStringList{m_root, m_root + "/keep", m_root + "/keep/y", m_root + "/z"}));
    EXPECT_EQ(runner->asked, QStringList{m_root});

    EXPECT_TRUE(CBackupItemsContainer::needExcludeBySystemExcludeList("/a/b/c", {"/a/b*"}));
    EXPECT_FALSE(CBackupItemsContainer::needExcludeBySystemExcludeList("/x/a/b", {"/a/b"}));
    EXPECT_TRUE(CBackupItemsContainer::needExcludeBySystemExcludeList("/x/a/b", {"a/b"}));
    EXPECT_FALSE(CBackupItemsContainer::needExcludeBySystemExcludeList("/x", {}));
}

// What one refresh reads of each kind of entry: a link is a link with its own size and date, and is
// a folder only through what it points to; one whose target is missing exists as a link all the same.
TEST_F(ItemTreeTest, ARefreshReadsEachKindOfEntry)
{
    // Alone, and among more entries than a folder may have to be read ahead: the walk then reads
    // the statuses itself, a slice at a time on a few threads.
    for (const int padding : {0, 70000}) {
        SCOPED_TRACE(testing::Message() << padding << " more entries");
        const QString folder = m_root + QStringLiteral("/with-%1").arg(padding);
        QDir().mkpath(folder + "/folder");
        makeFile(path8(folder + "/file"), "12345");
        ASSERT_EQ(::symlink("file", path8(folder + "/to-file").constData()), 0);
        ASSERT_EQ(::symlink("folder", path8(folder + "/to-folder").constData()), 0);
        ASSERT_EQ(::symlink("nowhere", path8(folder + "/dangling").constData()), 0);
        const timespec times[2] = {{0, UTIME_OMIT}, {1500000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path8(folder + "/to-file").constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        for (int i = 0; i < padding; ++i) {
            const int fd = ::open((path8(folder) + "/pad" + QByteArray::number(i)).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }

        CBackup project(QStringLiteral("P"));
        CBackupItem* root = project.addItemFromDisk(folder);
        root->refreshFromDisk(&project, true, false, false);
        ASSERT_EQ(root->count(), 5 + padding);

        struct Case {
            const char* name;
            bool exists;
            bool folder;
            bool link;
            quint64 size;
        };
        const Case cases[] = {
            {"file", true, false, false, 5},
            {"folder", true, true, false, 0},
            {"to-file", true, false, true, 4},
            {"to-folder", true, true, true, 6},
            {"dangling", true, false, true, 7},
            {"pad4097", true, false, false, 0},
        };
        for (const Case& c : cases) {
            if (!padding && c.name[0] == 'p')
                continue;
            SCOPED_TRACE(c.name);
            CBackupItem* item = root->childNamed(QString::fromLatin1(c.name));
            ASSERT_TRUE(item);
            EXPECT_EQ(item->existsOnDisk(), c.exists);
            EXPECT_EQ(item->isFolder(), c.folder);
            EXPECT_EQ(item->isSymLink(), c.link);
            if (c.exists && !c.folder) {
                EXPECT_EQ(item->size(), c.size);
            }
        }
        // The link's own date, not its target's.
        EXPECT_EQ(root->childNamed("to-file")->modificationDate().toSecsSinceEpoch(), 1500000000);
        // A link to a folder is not walked into.
        EXPECT_EQ(root->childNamed("to-folder")->count(), 0);
    }
}

TEST_F(ItemTreeTest, AWalkAgainFindsEveryKnownEntryAndTakesOnlyWhatChanged)
{
    // Names of every kind, a folder chain deeper than the walk keeps folders open for, and a pair
    // of names equal but for case, both of which the catalogue keeps.
    const QByteArray names[] = {"plain", "\xc3\xa4rger", "bad\xff", "Twin", "twin", ".hidden", "gone", "grows"};
    for (const QByteArray& name : names)
        makeFile(path8(m_root) + "/" + name, "abc");
    QByteArray deep = path8(m_root);
    for (int level = 0; level < 140; ++level) {
        deep += "/d";
        ASSERT_EQ(::mkdir(deep.constData(), 0755), 0);
    }
    makeFile(deep + "/bottom", "12345");

    CBackup project(QStringLiteral("P"));
    CBackupItem* root = project.addItemFromDisk(m_root);
    root->refreshFromDisk(&project, true, false, false);
    const qsizetype known = root->count();
    // Every name, and the chain's first folder.
    EXPECT_EQ(known, qsizetype(std::size(names)) + 1);
    QSet<const CBackupItem*> firstItems;
    for (qsizetype i = 0; i < root->count(); ++i)
        firstItems.insert(root->childAt(i));

    CBackupItem* bottom = root->childNamed("d");
    for (int level = 1; bottom && level < 140; ++level)
        bottom = bottom->childNamed("d");
    ASSERT_TRUE(bottom);
    bottom = bottom->childNamed("bottom");
    ASSERT_TRUE(bottom);
    EXPECT_TRUE(bottom->existsOnDisk());
    EXPECT_EQ(bottom->size(), 5u);

    // Between the walks: one file goes, one grows with a new date, one comes.
    ASSERT_EQ(::unlink((path8(m_root) + "/gone").constData()), 0);
    makeFile(path8(m_root) + "/grows", "abcdefgh");
    const timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (path8(m_root) + "/grows").constData(), times, 0), 0);
    makeFile(path8(m_root) + "/new\xfe", "n");
    makeFile(deep + "/bottom", "1234567");
    project.setContentChanged(false);
    root->refreshFromDisk(&project, true, false, false);

    EXPECT_TRUE(project.isContentChanged());
    EXPECT_EQ(root->count(), known + 1);
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        const CBackupItem* item = root->childNamed(fileNameFromBytes(name));
        ASSERT_TRUE(item);
        // The very item of the first walk: nothing is made twice.
        EXPECT_TRUE(firstItems.contains(item));
        EXPECT_EQ(item->existsOnDisk(), name != "gone");
        EXPECT_EQ(item->size(), name == "grows" ? 8u : 3u);
    }
    EXPECT_EQ(root->childNamed("grows")->modificationDate().toSecsSinceEpoch(), 1600000000);
    EXPECT_TRUE(root->childNamed(".hidden")->attributes() & cbiaHidden);
    const CBackupItem* added = root->childNamed(fileNameFromBytes("new\xfe"));
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->existsOnDisk());
    EXPECT_FALSE(firstItems.contains(added));
    EXPECT_EQ(bottom->size(), 7u);
    EXPECT_EQ(bottom->getAbsolutePath(), fileNameFromBytes(deep + "/bottom"));
}

} // namespace

// A walk of a folder puts each new entry where one insert after another in the order the folder
// lists them would put it: every entry at its sorted place among the children already known, of
// names equal but for case only the one already known or listed first, in both sort orders.
TEST_F(ItemTreeTest, AWalkPlacesNewEntriesAsOneInsertAfterAnotherWould)
{
    const QByteArray before[] = {"m", "Beta", "zeta", "\xc3\x84rger"};
    // Signs between the capitals and the small letters ("_", "`", "[") sort among letters folded
    // to small ones; a name that begins another comes before it.
    const QByteArray later[] = {"a",   "BETA", "n",  "beta2", "\xc3\xa4rger", "Zeta", "y",      "Q",  "q",   "bad\xff",
                                "b",   "_m",   "M_", "m`",    "Z[",          "zeta_", "Beta1", "b\xc3\xa9", "BE"};
    struct SortOrderBack {
        int order = CBackupItem::m_nSortOrder;
        ~SortOrderBack() { CBackupItem::m_nSortOrder = order; }
    } back;
    for (const int order : {1, -1}) {
        SCOPED_TRACE(order);
        CBackupItem::m_nSortOrder = order;
        const QString root = m_dir.path() + QStringLiteral("/walk%1").arg(order);
        ASSERT_TRUE(QDir().mkpath(root));
        for (const QByteArray& name : before)
            makeFile(path8(root) + "/" + name);
        CBackup project(QStringLiteral("P"));
        CBackupItem* walked = project.addItemFromDisk(root);
        ASSERT_TRUE(walked);
        walked->refreshFromDisk(&project, true, false, false);
        for (const QByteArray& name : later)
            makeFile(path8(root) + "/" + name);
        walked->refreshFromDisk(&project, true, false, false);

        // The same entries one by one, in the order the folder lists them.
        CBackup reference(QStringLiteral("R"));
        CBackupItem* inserted = reference.insertNewItem(root, nullptr);
        ASSERT_TRUE(inserted);
        const auto listed = [&]() {
            QList<QByteArray> names;
            DIR* dir = ::opendir(path8(root).constData());
            while (const dirent* entry = ::readdir(dir))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names << QByteArray(entry->d_name);
            ::closedir(dir);
            return names;
        };
        const QSet<QByteArray> first(std::begin(before), std::end(before));
        QList<QByteArray> beforeListed, laterListed;
        for (const QByteArray& name : listed())
            (first.contains(name) ? beforeListed : laterListed) << name;
        for (const QByteArray& name : beforeListed + laterListed)
            inserted->insertNewItem(fileNameFromBytes(name), inserted);

        QStringList got, expected;
        for (qsizetype i = 0; i < walked->count(); ++i)
            got << walked->childAt(i)->getName();
        for (qsizetype i = 0; i < inserted->count(); ++i)
            expected << inserted->childAt(i)->getName();
        EXPECT_EQ(got, expected);
        // Twins in case ("BETA" of "Beta", "Zeta" of "zeta", "ärger" of "Ärger", "Q" and "q") are
        // entries of their own.
        EXPECT_EQ(got.size(), qsizetype(std::size(before) + std::size(later)));
        for (qsizetype i = 1; i < got.size(); ++i)
            EXPECT_LT(compareItemNames(got.at(i - 1), got.at(i)), 0) << got.at(i).toStdString();
    }
}
