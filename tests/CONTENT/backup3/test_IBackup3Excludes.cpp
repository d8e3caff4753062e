/*
 * Checks how a project's list of excluded absolute paths becomes rsync filter rules for one source
 * folder, which the code calls a pass. Two tests look at the rule file itself: its text, its
 * permissions and when it is deleted. The last one hands the rules to a real rsync and compares
 * the copied tree with a computed one. The order of calls matters: add the sources, set the
 * exclude list, save the rules for a pass, and only then ask for the file name and the arguments,
 * which speak for the pass saved last.
 */
#include "Backup3TestSupport.h"

#include "../General/RsyncTestSupport.h"

#include "IProcController.h"

#include <gtest/gtest.h>

using backup3test::Backup3Fixture;

namespace {

QByteArray fileText(const QString& path)
{
    return testsupport::readFile(path);
}

// Names that a wrong rule would read as wildcards, prefixes, list clears or comments, each beside a
// namesake that such a rule would catch as well.
const QStringList kNames = {"[a]",     "a",       "k]",    "{b}",   "b",        "c*d",        "cXd",   "e?f",
                            "eZf",     "g\\h",    "gh",    "k[\\]*", "k\\",     "k",          " blank ", "blank",
                            "ünïcödé €", "+ plus", "plus",  "- minus", "minus",  "!",          "!bang", "bang",
                            "#hash",   "hash",    ";semi", "semi",  "two\nlines", "two",       "lines", "x",
                            "sub"};

} // namespace

class CustomExcludeTest : public Backup3Fixture {};

TEST_F(CustomExcludeTest, LinesForTheSourceFolderOnly)
{
    // Rules are anchored at the source folder's last component. For the source /Users/me the entry
    // /Users/me/Music/[old] loses /Users and gets its bracket escaped, which gives
    // /me/Music/\[old]. For the source / nothing is cut off. /Users/meOld/x gives no rule, though
    // its path starts with the same letters.
    const struct {
        const char* name;
        const char* source;
        QStringList entries;
        QByteArray expected; // empty: no file
    } cases[] = {
        {"inside and outside", "/Users/me", {"/Users/me/Music/[old]", "/Applications/X"}, "- /me/Music/\\[old]\n"},
        {"whole volume", "/", {"/etc/x", "/Users/me/a b"}, "- /etc/x\n- /Users/me/a b\n"},
        {"the folder itself and a namesake", "/Users/me", {"/Users/me", "/Users/meOld/x", "/Users/me/"}, ""},
        {"nothing excluded", "/Users/me", {}, ""},
        {"odd names at the start of a line", "/Users/me",
         {"/Users/me/+ keep", "/Users/me/!", "/Users/me/#x", "/Users/me/;y", "/Users/me/- z"},
         "- /me/+ keep\n- /me/!\n- /me/#x\n- /me/;y\n- /me/- z\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new project for each case, so that no rule file of the case before is left to be
        // found.
        IBackup3 p;
        ASSERT_TRUE(p.addSrcLocation(locationAt(c.source)));
        p.setExcludePathList(c.entries);
        const bool written = p.saveCustomExcludesIntoTmpFileForPass(0);
        EXPECT_EQ(written, !c.expected.isEmpty());
        if (written) {
            const QString file = p.customExcludesTmpFileName();
            EXPECT_TRUE(file.endsWith(".custom.txt"));
            EXPECT_EQ(fileText(file), c.expected);
            EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
        } else {
            // A null name, not just an empty one, stands for "no file for this pass".
            EXPECT_TRUE(p.customExcludesTmpFileName().isNull());
        }
    }
}

TEST_F(CustomExcludeTest, APassWithoutRulesDeletesTheEarlierFile)
{
    IBackup3 p;
    ASSERT_TRUE(p.addSrcLocation(locationAt("/Users/me")));
    ASSERT_TRUE(p.addSrcLocation(locationAt("/Users/you")));
    // Both entries lie in the first source and none in the second, so pass 0 has rules and pass 1
    // has none.
    p.setExcludePathList({"/Users/me/a", "/Users/me/two\nlines"});
    ASSERT_TRUE(p.saveCustomExcludesIntoTmpFileForPass(0));
    const QString first = p.customExcludesTmpFileName();
    // A rule file holds one rule per line, so a name with a line break cannot go there and travels
    // as an argument of its own.
    EXPECT_EQ(p.customExcludesArguments(), QStringList{"--exclude=- /me/two\nlines"});
    ASSERT_TRUE(QFileInfo::exists(first));

    // The rules of pass 0 must not outlive the switch to pass 1, or they would be applied to the
    // wrong source.
    EXPECT_FALSE(p.saveCustomExcludesIntoTmpFileForPass(1));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(p.customExcludesTmpFileName().isNull());
    EXPECT_TRUE(p.customExcludesArguments().isEmpty());
    // There are two sources, so 7 is out of range; that is answered like a pass without rules.
    EXPECT_FALSE(p.saveCustomExcludesIntoTmpFileForPass(7));

    // A new file for the pass replaces the old one; the project deletes its files when it goes.
    ASSERT_TRUE(p.saveCustomExcludesIntoTmpFileForPass(0));
    const QString second = p.customExcludesTmpFileName();
    ASSERT_TRUE(p.saveCustomExcludesIntoTmpFileForPass(0));
    EXPECT_FALSE(QFileInfo::exists(second));
    const QString third = p.customExcludesTmpFileName();
    {
        IBackup3 shortLived;
        // Being told the name is enough to make a project delete the file; it need not have
        // written it.
        shortLived.setExcludesTmpFileNameCustomSystem(third, QString());
    }
    EXPECT_FALSE(QFileInfo::exists(third));
}

TEST_F(CustomExcludeTest, RealRsyncLeavesOutExactlyTheUncheckedPaths)
{
    const auto dir = rsynctest::xattrTempDir();
    if (!dir)
        GTEST_SKIP() << "no temporary folder keeps user extended attributes";

    // The same names at the top, one folder down and inside a folder named with every odd character.
    const QString src = dir->path() + "/My Files [1]";
    const QStringList folders = {QString(), "sub", "sub/deep [1] {2} *?\\ ;#"};
    QSet<QString> all;
    for (const QString& folder : folders) {
        for (const QString& name : kNames) {
            // "sub" becomes a folder and every other name a file, at each of the three levels.
            const QString rel = folder.isEmpty() ? name : folder + "/" + name;
            if (name == "sub")
                ASSERT_TRUE(QDir().mkpath(src + "/" + rel));
            else
                ASSERT_TRUE(testsupport::writeFile(src + "/" + rel, name.toUtf8())) << qPrintable(rel);
            all.insert(rel);
        }
        // The odd folder is not in kNames and has to be added here; "sub" is in the set already,
        // which does no harm.
        if (!folder.isEmpty())
            all.insert(folder);
    }

    // What is not listed matters as much: with "[a]" unchecked, "a" must still arrive, and with
    // "sub/x" unchecked, so must the "x" at the top and the one in the odd folder.
    const struct {
        const char* name;
        QStringList unchecked; // relative to the source folder
    } cases[] = {
        {"odd names at the top",
         {"[a]", "{b}", "c*d", "e?f", "g\\h", "k[\\]*", " blank ", "ünïcödé €", "+ plus", "- minus", "!", "!bang",
          "#hash", ";semi", "two\nlines"}},
        {"one folder down", {"sub/x", "sub/[a]", "sub/!", "sub/#hash", "sub/k[\\]*"}},
        {"a whole odd folder", {"sub/deep [1] {2} *?\\ ;#"}},
        {"inside the odd folder", {"sub/deep [1] {2} *?\\ ;#/a", "sub/deep [1] {2} *?\\ ;#/;semi"}},
    };

    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IBackup3 project;
        project.setUseAdminPrivileges(false);
        ASSERT_TRUE(project.addSrcLocation(locationAt(src)));
        QStringList unchecked;
        for (const QString& rel : c.unchecked)
            project.addPathToExcludePathList(src + "/" + rel);
        // Entries of other sources never reach this pass.
        project.addPathToExcludePathList(dir->path() + "/elsewhere/x");
        ASSERT_TRUE(project.saveCustomExcludesIntoTmpFileForPass(0));

        // Each case gets an empty destination (dest1, dest2 and so on). In a shared one, files of
        // an earlier case would count as copied though unchecked.
        const QString wrapper = dir->path() + QStringLiteral("/dest%1/").arg(++n) +
                                IBackup3::topLevelItemWrapperLocation(*project.srcLocations().at(0));
        ASSERT_TRUE(QDir().mkpath(wrapper));
        QStringList command = {rsynctest::rsyncTool()};
        IProcController::rsyncOptionsForProjectPassNeedStatictics(&command, &project, 0, true);
        // Both are needed: without the arguments the name with the line break would be copied.
        command << "--exclude-from=" + project.customExcludesTmpFileName() << project.customExcludesArguments();
        command << project.srcFolderPathForPass(0) << wrapper;
        const auto r = rsynctest::run(command);
        ASSERT_TRUE(r.success()) << qPrintable(rsynctest::describe(r));

        QSet<QString> expected{"My Files [1]"};
        for (const QString& rel : all) {
            // An entry is left out when it is an unchecked path or lies below one. The added slash
            // keeps namesakes apart: "sub/!" does not take "sub/!bang" with it.
            bool gone = false;
            for (const QString& out : c.unchecked)
                gone = gone || rel == out || rel.startsWith(out + "/");
            if (!gone)
                expected.insert("My Files [1]/" + rel);
        }
        const QSet<QString> copied = rsynctest::listTree(wrapper);
        // Two differences instead of one comparison, so that a failure names the paths and the
        // direction of the mistake.
        EXPECT_EQ(copied - expected, QSet<QString>()) << "copied though unchecked";
        EXPECT_EQ(expected - copied, QSet<QString>()) << "left out though not unchecked";
    }
}
