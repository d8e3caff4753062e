/*
 * Checks the exclude rules at two levels. The first tests compare the rule text for single paths,
 * patterns and lists, including the cases that give no rule. The last one builds a tree of awkward
 * names, runs the real rsync with the generated rules and compares the copied tree with a set
 * worked out from plain path comparison, so a wrong idea of rsync's syntax can't hide in both
 * places.
 */
#include "RsyncExcludeRules.h"

#include "FakeRsyncProject.h"
#include "IProcController.h"
#include "RsyncTestSupport.h"

#include <gtest/gtest.h>

TEST(RsyncExcludeRules, PathRulesAreAnchoredPrefixedAndEscapedOnlyForWildcards)
{
    // The expected text is empty where no rule may come out: the path is outside the source, is
    // the source itself, or one of the two is empty. Without a trailing slash the rule starts with
    // the source's own name, so /Users/me gives "/me/..."; with one it starts below it, giving
    // "/Documents/a". A backslash is doubled only in a rule that also has a wildcard, because
    // rsync reads it as an escape only there: a\b stays, while a\b* becomes a\\b\*.
    const struct {
        const char* path;
        const char* source;
        const char* expected;
    } cases[] = {
        {"/Users/me/Music/[old]", "/Users/me", "- /me/Music/\\[old]"},
        {"/Users/me/Music/{old}", "/Users/me", "- /me/Music/{old}"},
        {"/Users/me/a\\b", "/Users/me", "- /me/a\\b"},
        {"/Users/me/a\\b*", "/Users/me", "- /me/a\\\\b\\*"},
        {"/Users/me/what?", "/Users/me", "- /me/what\\?"},
        {"/Users/m*e/x", "/Users/m*e", "- /m\\*e/x"},
        {"/Users/me/#notes", "/Users/me", "- /me/#notes"},
        {"/Users/me/+ plus", "/Users/me", "- /me/+ plus"},
        {"/Users/me/ blank ", "/Users/me", "- /me/ blank "},
        {"/Users/me/Documents/a", "/Users/me/", "- /Documents/a"},
        {"/Users/me/a", "/Users/me//", "- /a"},
        {"/etc/x", "/", "- /etc/x"},
        {"/Applications/X", "/Users/me", ""},
        {"/Users/me", "/Users/me", ""},
        {"/Users/me/", "/Users/me", ""},
        {"/Users/meOld/x", "/Users/me", ""},
        {"", "/Users/me", ""},
        {"/Users/me/a", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RsyncExcludeRules::ruleForPath(QString::fromUtf8(c.path), QString::fromUtf8(c.source)),
                  QString::fromUtf8(c.expected))
            << c.path << " in " << c.source;
    }
}

// The leading "- " makes rsync take the rest as a pattern, so "+ keep" can't turn into an include
// and "!" can't clear the rule list. An empty pattern gives no rule at all.
TEST(RsyncExcludeRules, PatternsAreAlwaysExcludes)
{
    const struct {
        const char* pattern;
        const char* expected;
    } cases[] = {{"*.tmp", "- *.tmp"}, {"+ keep", "- + keep"}, {"!", "- !"}, {"#x", "- #x"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(RsyncExcludeRules::ruleForPattern(QString::fromUtf8(c.pattern)), QString::fromUtf8(c.expected));
}

// Of the six paths, /other/x is outside the source and the second /s/a is a duplicate, which
// leaves a count of 4. Two of those hold a line feed or a carriage return and would break into
// several lines in a rule file, so they are passed as --exclude arguments instead.
TEST(RsyncExcludeRules, FileLinesAndArgumentsForRulesThatCannotBeLines)
{
    const QStringList paths = {"/s/a", "/s/b\nc", "/other/x", "/s/a", "/s/d\re", "/s/ü"};
    const auto rules = RsyncExcludeRules::rulesForPaths(paths, "/s");
    EXPECT_EQ(rules.count, 4);
    EXPECT_EQ(rules.fileText, QByteArray("- /s/a\n- /s/\xc3\xbc\n"));
    EXPECT_EQ(rules.arguments, (QStringList{"--exclude=- /s/b\nc", "--exclude=- /s/d\re"}));
    EXPECT_TRUE(RsyncExcludeRules::rulesForPaths({}, "/s").fileText.isEmpty());
}

namespace {

// Names that a wrong rule would read as wildcards, prefixes, list clears or comments, and, beside
// each, a namesake that such a rule would catch as well.
const QStringList kNames = {
    "[a]", "a", "k]", "{b}", "b", "c*d", "cXd", "e?f", "eZf", "g\\h", "gh", "k[\\]*", "k\\", "k", " blank ", "blank",
    "ünïcödé €", "+ plus", "plus", "- minus", "minus", "!", "!bang", "bang", "#hash", "hash", ";semi", "semi",
    "two\nlines", "two", "lines", "x", "sub"};

} // namespace

// Each case copies the same source tree into its own destination with a different set of left-out
// paths. What arrives must match in both directions: nothing excluded is copied, and no namesake
// is lost.
TEST(RsyncExcludeRules, RealRunExcludesExactlyTheLeftOutItems)
{
    const auto dir = rsynctest::xattrTempDir();
    if (!dir)
        GTEST_SKIP() << "no temporary folder keeps user extended attributes";

    // The same names at the top, one folder down and inside a folder named with every odd character.
    const QString src = dir->path() + "/src";
    // The null entry stands for the top level. The third folder carries wildcards, a backslash and
    // comment characters in its own name, so rules for items inside it have to escape a parent
    // folder as well.
    const QStringList folders = {QString(), "sub", "sub/deep [1] {2} *?\\ ;#"};
    QSet<QString> all;
    for (const QString& folder : folders) {
        for (const QString& name : kNames) {
            const QString rel = folder.isEmpty() ? name : folder + "/" + name;
            // This one name is made as a folder, so that the later rounds have a place to put
            // theirs.
            if (name == "sub") {
                ASSERT_TRUE(QDir().mkpath(src + "/" + rel));
            } else {
                ASSERT_TRUE(testsupport::writeFile(src + "/" + rel, name.toUtf8())) << qPrintable(rel);
            }
            all.insert(rel);
        }
        // The odd folder isn't one of the names, so it has to be added here or its copy would
        // count as unexpected.
        if (!folder.isEmpty())
            all.insert(folder);
    }

    // Left out: each odd name at the top, a few one folder down, and the odd folder itself in one case.
    const QStringList leftOutTop = {"[a]", "{b}", "c*d", "e?f", "g\\h", "k[\\]*", " blank ", "ünïcödé €",
                                    "+ plus", "- minus", "!", "!bang", "#hash", ";semi", "two\nlines"};
    const struct {
        const char* name;
        QStringList leftOut; // relative to src
        bool sourceWithSlash;
    } cases[] = {
        {"odd names at the top", leftOutTop, false},
        {"odd names at the top, contents copied", leftOutTop, true},
        {"one folder down", {"sub/x", "sub/[a]", "sub/!", "sub/#hash", "sub/k[\\]*"}, false},
        {"a whole odd folder", {"sub/deep [1] {2} *?\\ ;#"}, true},
        {"inside the odd folder", {"sub/deep [1] {2} *?\\ ;#/a", "sub/deep [1] {2} *?\\ ;#/;semi"}, false},
    };

    int n = 0;
    for (const auto& c : cases) {
        QStringList excluded;
        for (const QString& rel : c.leftOut)
            excluded << src + "/" + rel;
        const QString source = c.sourceWithSlash ? src + "/" : src;
        const auto rules = RsyncExcludeRules::rulesForPaths(excluded, source);
        // Every left-out path lies below the source and must give exactly one rule; a lower count
        // would mean a path was dropped.
        ASSERT_EQ(rules.count, c.leftOut.size()) << c.name;
        const QString ruleFile = dir->path() + QStringLiteral("/rules%1.txt").arg(++n);
        ASSERT_TRUE(testsupport::writeFile(ruleFile, rules.fileText));

        FakeRsyncProject project;
        QStringList command = {rsynctest::rsyncTool()};
        // The rules are tried together with the options built for a project, since other options
        // on the command line also affect what rsync copies.
        IProcController::rsyncOptionsForProjectPassNeedStatictics(&command, &project, 0, true);
        // Both outlets are needed: the name with the line feed at the top is only in the
        // arguments.
        command << "--exclude-from=" + ruleFile << rules.arguments;
        const QString dest = dir->path() + QStringLiteral("/dest%1").arg(n);
        const auto r = rsynctest::run(command << source << dest);
        ASSERT_TRUE(r.success()) << c.name << ": " << qPrintable(rsynctest::describe(r));

        QSet<QString> expected;
        for (const QString& rel : all) {
            bool gone = false;
            // A left-out folder takes its contents along. The added slash keeps a rule for "sub/x"
            // from also claiming a sibling such as "sub/xy".
            for (const QString& out : c.leftOut)
                gone = gone || rel == out || rel.startsWith(out + "/");
            if (!gone)
                expected.insert(c.sourceWithSlash ? rel : "src/" + rel);
        }
        // Without the trailing slash rsync creates the source folder itself in the destination, so
        // "sub/x" arrives as "src/sub/x" and "src" is an entry of its own.
        if (!c.sourceWithSlash)
            expected.insert("src");
        const QSet<QString> copied = rsynctest::listTree(dest);
        EXPECT_EQ(copied - expected, QSet<QString>()) << c.name << ": copied though left out";
        EXPECT_EQ(expected - copied, QSet<QString>()) << c.name << ": left out though not asked";
    }
}
