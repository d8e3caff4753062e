// The exclude path list of a project and the rsync rule file written from it, checked against a dry
// run of the real rsync.
#include "SynchronTestSupport.h"

#include "../General/RsyncTestSupport.h"
#include "ByteNamedPaths.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using synchrontest::folderLocation;
using synchrontest::SynchronFixture;

namespace {

// Each test builds its own ISynchron on the stack, so no exclude list carries over from one test
// to the next.
class SynchronExcludesTest : public SynchronFixture {};

TEST_F(SynchronExcludesTest, AddingAndRemovingPaths)
{
    // The first row shows the order: "P/x" and "P/y" lie below "P" and go, "Q" keeps its place,
    // and "P" is appended last. In the third row "abc" stays, because only a "/" after the added
    // path makes an entry a path below it.
    const struct {
        const char* name;
        QStringList list;
        const char* added;
        QStringList expected;
    } adds[] = {
        {"takes the place of the paths below it", {"P/x", "Q", "P/y"}, "P", {"Q", "P"}},
        {"once only", {"Q", "P"}, "P", {"Q", "P"}},
        {"a longer name is no path below", {"abc"}, "ab", {"abc", "ab"}},
        {"into an empty list", {}, "a", {"a"}},
    };
    for (const auto& c : adds) {
        SCOPED_TRACE(c.name);
        ISynchron p;
        p.setExcludePathList(c.list);
        p.addPathToExcludePathList(QString::fromUtf8(c.added));
        EXPECT_EQ(p.excludePathList(), c.expected);
    }

    ISynchron p;
    p.setExcludePathList({"a/b", "a/b/c", "a/bc", "x", "a/b/d/e"});
    // The prefix ends at a path separator: "a/b" itself, "a/b/c" and "a/b/d/e" go, while "a/bc"
    // stays although its text starts the same way.
    p.removePathesFromExcludePathListWithPrefix("a/b");
    EXPECT_EQ(p.excludePathList(), (QStringList{"a/bc", "x"}));
    p.removePathFromExcludePathList("x");
    // Removing a path that is not in the list changes nothing.
    p.removePathFromExcludePathList("missing");
    EXPECT_EQ(p.excludePathList(), QStringList{"a/bc"});

    p.setExcludePathList({"/a/b"});
    // This asks whether the list holds something below the given path. "/a" has "/a/b" below it;
    // "/a/b" is listed itself but has nothing below it, so the answer there is false.
    EXPECT_TRUE(p.isPathChildInExcludePathList("/a"));
    EXPECT_FALSE(p.isPathChildInExcludePathList("/a/b"));
    EXPECT_TRUE(p.isPathInExcludePathList("/a/b"));
    // "/ab" shares its first letters with "/a" but is a sibling, not a child.
    p.setExcludePathList({"/ab"});
    EXPECT_FALSE(p.isPathChildInExcludePathList("/a"));
    EXPECT_FALSE(p.isPathInExcludePathList(QString()));
}

TEST_F(SynchronExcludesTest, RuleLinesOfSynchronisationsAndClones)
{
    // The locations carry a mount point only and no volume is added, so the rule lines must come
    // from the project's own text, without a look at the disk.
    const ILocationPtr src = ILocation::create();
    src->setMountPoint(QStringLiteral("/Volumes/Src"));
    const ILocationPtr root = ILocation::create();
    root->setMountPoint(QStringLiteral("/"));
    // Each line is "- " and a path anchored with "/", so it matches from the top of the transfer
    // only. rsync takes a backslash literally in a pattern without wildcards and as an escape in
    // one with them. So the name a\b is written as it is, while a\b* needs both characters escaped
    // and becomes a\\b\*.
    const struct {
        const char* name;
        qint32 type;
        // Matters for the clone rows, whose entries are full paths: the mount point is cut off, so
        // "/Volumes/Src/Users/tmp" becomes "/Users/tmp". The mount point itself gives no rule, and
        // "/Volumes/Src2/x" is not below it and stays whole.
        ILocationPtr first;
        QStringList entries;
        QByteArray lines;
    } cases[] = {
        {"relative entries", kSyncTypeSynchron, nullptr, {"Photos/2019", "x[1]", "{b}", "/abs"},
         "- /Photos/2019\n- /x\\[1]\n- /{b}\n- /abs\n"},
        {"wildcards and backslashes", kSyncTypeSynchron, nullptr, {"a\\b", "a\\b*", "what?"},
         "- /a\\b\n- /a\\\\b\\*\n- /what\\?\n"},
        {"prefixes and comments stay names", kSyncTypeSynchron, nullptr, {"+ plus", "- minus", "#hash", "!"},
         "- /+ plus\n- /- minus\n- /#hash\n- /!\n"},
        {"empty entries and duplicates", kSyncTypeSynchron, nullptr, {"", "a", "/a"}, "- /a\n"},
        {"clone below its folder", kSyncTypeClone, src, {"/Volumes/Src/Users/tmp", "/Volumes/Src", "/Volumes/Src2/x"},
         "- /Users/tmp\n- /Volumes/Src2/x\n"},
        {"clone of the root", kSyncTypeClone, root, {"/private/tmp"}, "- /private/tmp\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ISynchron p;
        p.setSynchronType(c.type);
        p.setFirstLocation(c.first);
        p.setExcludePathList(c.entries);
        // The whole text is compared, so the order of the lines and the final line break count as
        // well.
        EXPECT_EQ(p.customExcludeRules().fileText, c.lines);
    }
}

TEST_F(SynchronExcludesTest, TheRuleFileIsWrittenOnlyWithRules)
{
    ISynchron p;
    // A false result means there is no rule file to hand to rsync, and the file name stays empty.
    EXPECT_FALSE(p.saveCustomExcludesIntoTmpFileForPass(0));
    EXPECT_TRUE(p.customExcludesTmpFileName().isEmpty());

    // The rule file holds one rule a line, so a name with a line break cannot stand in it. That
    // entry has to travel as a command argument instead.
    p.setExcludePathList({"a", "two\nlines"});
    ASSERT_TRUE(p.saveCustomExcludesIntoTmpFileForPass(0));
    const QString file = p.customExcludesTmpFileName();
    EXPECT_TRUE(file.endsWith(QStringLiteral(".custom.txt")));
    EXPECT_EQ(testsupport::readFile(file), QByteArray("- /a\n"));
    // Both entries also get a "P" filter, rsync's protect rule, which keeps a matching item on the
    // receiving side from being deleted. The entry in the file needs it as much as the one passed
    // as an argument.
    EXPECT_EQ(p.customExcludesArguments(),
              (QStringList{QStringLiteral("--exclude=- /two\nlines"), QStringLiteral("--filter=P /a"),
                           QStringLiteral("--filter=P /two\nlines")}));
    // The file lists names from the user's folders, so other accounts may neither read nor write
    // it.
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther), 0);

    // An empty list afterwards leaves no file behind.
    p.setExcludePathList({});
    // Saving again is what deletes the earlier file. The test checks its own copy of the name,
    // since the project's is cleared.
    EXPECT_FALSE(p.saveCustomExcludesIntoTmpFileForPass(0));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(p.customExcludesTmpFileName().isEmpty());
}

TEST_F(SynchronExcludesTest, SwitchesBecomeExcludeArguments)
{
    // The pattern is split at "|" and at line breaks, and empty pieces are dropped. Leading blanks
    // go but trailing ones stay: "  cache " becomes "cache ". A pattern whose switch is off has no
    // effect, as the first row shows.
    const struct {
        const char* name;
        qint32 type;
        bool invisible;
        bool byPattern;
        const char* pattern;
        QStringList arguments;
    } cases[] = {
        {"nothing on", kSyncTypeSynchron, false, false, "*.tmp", {}},
        {"hidden entries", kSyncTypeSynchron, true, false, "", {"--exclude=.*"}},
        {"pattern pieces", kSyncTypeSynchron, false, true, "*.tmp|  cache |\n\nx y",
         {"--exclude=*.tmp", "--exclude=cache ", "--exclude=x y"}},
        {"both", kSyncTypeSynchron, true, true, "a", {"--exclude=.*", "--exclude=a"}},
        {"an empty pattern", kSyncTypeSynchron, false, true, "", {}},
        {"never for a clone", kSyncTypeClone, true, true, "a", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ISynchron p;
        p.setSynchronType(c.type);
        p.setExcludeInvisible(c.invisible);
        p.setExcludeByPattern(c.byPattern);
        p.setExcludePattern(QString::fromUtf8(c.pattern));
        EXPECT_EQ(p.switchExcludeArguments(), c.arguments);
    }
}

TEST_F(SynchronExcludesTest, VanishedPathsGoOnlyWhenBothSidesLackThem)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // One volume covers both folders, so both sides count as mounted and a path absent from both
    // is really gone.
    addVolume(QStringLiteral("Data"), data.path(), QStringLiteral("DATA-UUID"));
    ASSERT_TRUE(testsupport::writeFile(data.path() + QStringLiteral("/left/only-left"), "x"));
    ASSERT_TRUE(testsupport::writeFile(data.path() + QStringLiteral("/right/dir/only-right"), "x"));
    ISynchron p;
    p.setFirstLocation(folderLocation(data.path() + QStringLiteral("/left")));
    p.setSecondLocation(folderLocation(data.path() + QStringLiteral("/right")));
    // "only-left" is found on the left; "dir/only-right" and "dir" are found on the right. "gone"
    // and "dir/gone" are on neither side, so these two are dropped and the rest keep their order.
    p.setExcludePathList({"only-left", "gone", "dir/only-right", "dir/gone", "dir"});
    p.validateExcludePathList();
    EXPECT_EQ(p.excludePathList(), (QStringList{"only-left", "dir/only-right", "dir"}));

    // The second side's volume is not mounted: nothing is dropped.
    p.setExcludePathList({"gone"});
    removeVolume(QStringLiteral("DATA-UUID"));
    // The left folder becomes a volume of its own, so the first side can be looked at while the
    // second cannot. "gone" is absent on the left, but that alone is no proof.
    addVolume(QStringLiteral("Other"), data.path() + QStringLiteral("/left"), QStringLiteral("OTHER-UUID"));
    p.setFirstLocation(folderLocation(data.path() + QStringLiteral("/left")));
    p.validateExcludePathList();
    EXPECT_EQ(p.excludePathList(), QStringList{"gone"});
}

// A clone's entries are full paths on its source: one goes only when both volumes are mounted where
// the project says and neither holds it (on the destination, at the same place below its folder).
TEST_F(SynchronExcludesTest, ACloneEntryGoesOnlyWhenBothVolumesAreThereAndLackIt)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString src = data.path() + QStringLiteral("/src");
    const QString dst = data.path() + QStringLiteral("/dst");
    ASSERT_TRUE(testsupport::writeFile(src + QStringLiteral("/on-source/f"), "x"));
    ASSERT_TRUE(testsupport::writeFile(dst + QStringLiteral("/on-destination/f"), "x"));
    // Each side is its own volume here, so that one can be taken away without the other.
    addVolume(QStringLiteral("Src"), src, QStringLiteral("SRC-UUID"));
    addVolume(QStringLiteral("Dst"), dst, QStringLiteral("DST-UUID"));
    ISynchron p;
    p.setSynchronType(kSyncTypeClone);
    p.setFirstLocation(folderLocation(src));
    p.setSecondLocation(folderLocation(dst));
    // The second entry names a source path, yet only the destination has "on-destination" at that
    // place, which is enough to keep it. The third is on neither side and goes. The fourth is not
    // below the source folder, so it cannot be judged and stays.
    const QStringList entries{src + QStringLiteral("/on-source"), src + QStringLiteral("/on-destination"),
                              src + QStringLiteral("/gone"), QStringLiteral("/elsewhere/gone")};
    p.setExcludePathList(entries);
    p.validateExcludePathList();
    EXPECT_EQ(p.excludePathList(), (QStringList{entries.at(0), entries.at(1), entries.at(3)}));

    // Either volume not mounted: every entry stays.
    for (const char* lost : {"SRC-UUID", "DST-UUID"}) {
        SCOPED_TRACE(lost);
        p.setExcludePathList(entries);
        removeVolume(QLatin1String(lost));
        p.validateExcludePathList();
        EXPECT_EQ(p.excludePathList(), entries);
        // The source comes back before the second round, so that there only the destination is
        // absent.
        if (QByteArray(lost) == "SRC-UUID")
            addVolume(QStringLiteral("Src"), src, QStringLiteral("SRC-UUID"));
    }
}

// rsync's names as --out-format prints them: unprintable bytes as "\#ooo".
QString decodedName(const QByteArray& line)
{
    // Bytes are collected first and decoded once at the end, because one UTF-8 character may be
    // spread over several escapes.
    QByteArray bytes;
    for (qsizetype i = 0; i < line.size(); ++i) {
        // An escape takes five characters, so the last one, at i + 4, must still be inside the
        // line. "\#012" has the octal digits 012, which give byte 10, a line break.
        if (line.at(i) == '\\' && i + 4 < line.size() && line.at(i + 1) == '#') {
            bytes.append(char(line.mid(i + 2, 3).toInt(nullptr, 8)));
            // Four here and one from the loop step move past the whole escape.
            i += 4;
            continue;
        }
        bytes.append(line.at(i));
    }
    return QString::fromUtf8(bytes);
}

TEST_F(SynchronExcludesTest, DryRunOfRsyncLeavesOutExactlyTheListedItems)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString src = dir.path() + QStringLiteral("/src");
    // Each odd name beside namesakes that a wrong rule would catch as well, at the top and one down.
    const QStringList names = {"[a]", "a", "k]", "{b}", "b", "c*d", "cXd", "e?f", "eZf", "g\\h", "gh", "g\\\\h",
                               "+ plus", "plus", "- minus", "minus", "#hash", "hash", "!bang", "bang", " blank "};
    for (const QString& name : names) {
        ASSERT_TRUE(testsupport::writeFile(src + QLatin1Char('/') + name, "x"));
        ASSERT_TRUE(testsupport::writeFile(src + QStringLiteral("/sub/") + name, "x"));
    }
    // The folder is excluded by its own name below, and its content has to go with it.
    ASSERT_TRUE(testsupport::writeFile(src + QStringLiteral("/{dir}/inside"), "x"));

    // The two entries under "sub" turn the case round: there the name is left out one folder down
    // and its namesake at the top is still copied.
    const QStringList excluded = {"[a]", "{b}", "c*d", "e?f", "g\\h", "+ plus", "- minus", "#hash", "!bang",
                                  " blank ", "sub/k]", "sub/g\\\\h", "{dir}"};
    ISynchron p;
    p.setExcludePathList(excluded);
    ASSERT_TRUE(p.saveCustomExcludesIntoTmpFileForPass(0));
    // No entry has a line break, so the arguments hold protect filters only. The command below can
    // do without them, and the rule file alone decides what is listed.
    for (const QString& argument : p.customExcludesArguments())
        ASSERT_TRUE(argument.startsWith(QStringLiteral("--filter=P /"))) << argument.toStdString();

    // "-n" makes it a dry run, "-8" leaves high bytes unescaped and "%n" prints each name, folders
    // with a "/" at the end. The "/" after the source makes its content the top of the transfer,
    // which is where anchored rules start.
    const QStringList command = {rsynctest::rsyncTool(), QStringLiteral("-n"), QStringLiteral("-r"),
                                 QStringLiteral("-8"), QStringLiteral("--out-format=%n"),
                                 QStringLiteral("--exclude-from=") + p.customExcludesTmpFileName(), src + QLatin1Char('/'),
                                 dir.path() + QStringLiteral("/dst/")};
    const platform::RunResult run = rsynctest::run(command);
    ASSERT_TRUE(run.success()) << rsynctest::describe(run).toStdString();
    QSet<QString> listed;
    for (const QByteArray& line : run.out.split('\n')) {
        if (line.isEmpty() || line == "./")
            continue;
        QString name = decodedName(line);
        // The "/" goes so that folder names compare equal to the entries of the tree listing.
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        listed.insert(name);
    }
    // Nothing was copied.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/dst")));

    QSet<QString> expected = rsynctest::listTree(src);
    for (const QString& item : excluded) {
        expected.remove(item);
        // Takes out what lies below an excluded folder, such as "{dir}/inside" for "{dir}".
        // erase() already returns the next position, so only the other branch steps on.
        for (auto it = expected.begin(); it != expected.end();) {
            if (it->startsWith(item + QLatin1Char('/')))
                it = expected.erase(it);
            else
                ++it;
        }
    }
    // Comparing whole sets catches both faults: an item that slipped through and a namesake that
    // was left out as well.
    EXPECT_EQ(listed, expected);
    // Every name left out at the top is still copied one folder down, except those listed there.
    EXPECT_TRUE(listed.contains(QStringLiteral("sub/[a]")));
    EXPECT_TRUE(listed.contains(QStringLiteral("sub/#hash")));
    EXPECT_FALSE(listed.contains(QStringLiteral("sub/k]")));
    EXPECT_TRUE(listed.contains(QStringLiteral("k]")));
}

// What a pass of a two-way run leaves to the other one: exactly those entries, by their bytes, with
// wildcard characters and line breaks in their names, and nothing they protect.
TEST_F(SynchronExcludesTest, APassOfATwoWayRunLeavesOutExactlyItsKeptEntries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString src = dir.path() + QStringLiteral("/src");
    // The byte 0xff never occurs in valid UTF-8, so this name cannot pass through a QString
    // unharmed. It is kept as bytes and its file is made by a helper. "nabme" is its namesake: a
    // rule with a wildcard in place of the odd byte would catch it too.
    const QByteArray odd = "na\xffme";
    for (const QString& name : {QStringLiteral("a*b"), QStringLiteral("aXb"), QStringLiteral("line\nbreak"),
                                QStringLiteral("dir/inner"), QStringLiteral("dir2"), QStringLiteral("sub/dir"),
                                QStringLiteral("nabme")})
        ASSERT_TRUE(testsupport::writeFile(src + QLatin1Char('/') + name, "x"));
    testsupport::ByteNamedPaths oddNames;
    ASSERT_TRUE(oddNames.file(QFile::encodeName(src) + '/' + odd));

    ISynchron p;
    p.setDirection(kSyncDirectionBoth);
    synchronnewer::Kept kept;
    // "dir" must take "dir/inner" with it but leave "dir2", which only starts alike, and
    // "sub/dir", which is not at the top.
    kept.pass[0] = {"a*b", odd, "line\nbreak", "dir"};
    kept.pass[1] = {"dir2"};
    p.setPassKeptEntries(kept);
    // Gives the names a dry run lists for one pass. It returns a value, and googletest's ASSERT
    // macros work only in functions returning void, hence EXPECT throughout.
    const auto listedForPass = [&](qint64 pass) {
        EXPECT_TRUE(p.saveCustomExcludesIntoTmpFileForPass(pass));
        // Kept entries are only skipped in this pass. A protect filter would mean they were
        // treated like entries of the exclude list.
        for (const QString& argument : p.customExcludesArguments())
            EXPECT_FALSE(argument.startsWith(QStringLiteral("--filter=P"))) << argument.toStdString();
        const QStringList command = QStringList{rsynctest::rsyncTool(), QStringLiteral("-n"), QStringLiteral("-r"),
                                                QStringLiteral("-8"), QStringLiteral("--out-format=%n"),
                                                QStringLiteral("--exclude-from=") + p.customExcludesTmpFileName()}
                                  + p.customExcludesArguments()
                                  + QStringList{src + QLatin1Char('/'), dir.path() + QStringLiteral("/dst/")};
        const platform::RunResult run = rsynctest::run(command);
        EXPECT_TRUE(run.success()) << rsynctest::describe(run).toStdString();
        QSet<QString> listed;
        for (const QByteArray& line : run.out.split('\n')) {
            QString name = decodedName(line);
            if (name.endsWith(QLatin1Char('/')))
                name.chop(1);
            // The top folder is printed as "./" and has become "." by now.
            if (!name.isEmpty() && name != QLatin1String("."))
                listed.insert(name);
        }
        return listed;
    };
    // The odd name is decoded with fromUtf8 just as decodedName does it, so both sides turn the
    // invalid byte into the same replacement character.
    const QSet<QString> all{QStringLiteral("a*b"), QStringLiteral("aXb"), QStringLiteral("line\nbreak"),
                            QStringLiteral("dir"), QStringLiteral("dir/inner"), QStringLiteral("dir2"),
                            QStringLiteral("sub"), QStringLiteral("sub/dir"), QStringLiteral("nabme"),
                            QString::fromUtf8(odd)};
    QSet<QString> first = all;
    for (const QString& name : {QStringLiteral("a*b"), QStringLiteral("line\nbreak"), QStringLiteral("dir"),
                                QStringLiteral("dir/inner"), QString::fromUtf8(odd)})
        first.remove(name);
    EXPECT_EQ(listedForPass(0), first);
    // -1 has to select pass[0] as well, not serve as an index.
    EXPECT_EQ(listedForPass(-1), first) << "the run tool's first pass";
    QSet<QString> second = all;
    second.remove(QStringLiteral("dir2"));
    // The second pass skips "dir2" alone: everything kept out of the first pass is listed again.
    EXPECT_EQ(listedForPass(1), second);
    // A one-way project keeps nothing out.
    p.setDirection(kSyncDirectionFirstToSecond);
    // The kept entries are still set, so it is the direction that switches them off. With an empty
    // exclude list no rules remain and no file is written.
    EXPECT_FALSE(p.saveCustomExcludesIntoTmpFileForPass(0));
}

TEST_F(SynchronExcludesTest, FilterSwitchesLeaveOutAuxiliaryFilesAndApplications)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString src = dir.path() + QStringLiteral("/src");
    // Some names are folders known by a file inside them, so a rule has to leave out the folder
    // with its content. The two under "sub" show that these rules are not tied to the top.
    const QStringList auxiliary = {".DS_Store", "._photo.jpg", ".Trashes/x", ".Spotlight-V100/store", ".fseventsd/log",
                                   ".directory", ".Trash-1000/files/old", "sub/.DS_Store", "sub/._notes"};
    // One bundle folder, one desktop entry below the top and one single-file application: three
    // forms of a program that the same switch covers.
    const QStringList applications = {"Tool.app/Contents/Info.plist", "sub/editor.desktop", "Player.AppImage"};
    // Namesakes that no switch may catch: a file called like a bundle, names that only contain the words.
    const QStringList kept = {"photo.jpg", "DS_Store", "sub/notes", "Tool.app.txt", "desktop", "app/readme",
                              "my.directory.txt", "sub/notes.app"};
    for (const QStringList* list : {&auxiliary, &applications, &kept})
        for (const QString& name : *list)
            ASSERT_TRUE(testsupport::writeFile(src + QLatin1Char('/') + name, "x"));

    // Each row: the switches, then what a real rsync run leaves out.
    const struct {
        bool finderData;
        bool applications;
        qint32 kind;
        QStringList leftOut;
    } cases[] = {
        {false, false, kSyncTypeSynchron, {}},
        {true, false, kSyncTypeSynchron, auxiliary},
        {false, true, kSyncTypeSynchron, applications},
        {true, true, kSyncTypeSynchron, auxiliary + applications},
        // A clone copies the whole volume whatever the switches say.
        {true, true, kSyncTypeClone, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.finderData << c.applications << c.kind);
        ISynchron p;
        p.setSynchronType(c.kind);
        p.setExcludeFinderData(c.finderData);
        p.setExcludeApplications(c.applications);
        QStringList command = {rsynctest::rsyncTool(), QStringLiteral("-r")};
        // A false result means no rules at all, which is right only for rows that expect every
        // file to be copied.
        if (p.saveCustomExcludesIntoTmpFileForPass(0))
            command << QStringLiteral("--exclude-from=") + p.customExcludesTmpFileName();
        else
            EXPECT_TRUE(c.leftOut.isEmpty());
        // Every row copies into a folder of its own. rsync would not remove what an earlier row
        // had copied, and the check below goes by which files exist.
        const QString dst = dir.path() + QStringLiteral("/dst%1%2%3").arg(c.finderData).arg(c.applications).arg(c.kind);
        command << src + QLatin1Char('/') << dst + QLatin1Char('/');
        const platform::RunResult run = rsynctest::run(command);
        ASSERT_TRUE(run.success()) << rsynctest::describe(run).toStdString();
        // Each file must exist exactly when its row does not list it. The names in "kept" are in
        // no row, so they have to arrive every time.
        for (const QStringList* list : {&auxiliary, &applications, &kept})
            for (const QString& name : *list)
                EXPECT_EQ(QFileInfo::exists(dst + QLatin1Char('/') + name), !c.leftOut.contains(name))
                    << name.toStdString();
    }
}

} // namespace
