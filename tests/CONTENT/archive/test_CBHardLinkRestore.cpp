// How a restore reads tar's listing and messages on hard links, and the pass it plans to bring
// back the names asked for: exactly the members meant, under exactly the names meant.
#include "CBHardLinkRestore.h"

#include <gtest/gtest.h>

using namespace hardlinkrestore;

TEST(CBHardLinkRestore, TarQuotingReadsBackToTheBytes)
{
    const struct {
        QByteArray quoted;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"plain/name", QByteArray("plain/name")},
        {"new\\nline tab\\t back\\\\slash", QByteArray("new\nline tab\t back\\slash")},
        {"bad\\377\\376bytes", QByteArray("bad\xff\xfe" "bytes")},
        {"caf\xc3\xa9", QByteArray("caf\xc3\xa9")},
        {"dangling\\", std::nullopt},
        {"short\\37", std::nullopt},
        {"nul\\000", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeTarName(c.quoted), c.bytes) << c.quoted.constData();
}

TEST(CBHardLinkRestore, ListingAndMessageNameTheLink)
{
    EXPECT_EQ(listedName("hrw-r--r-- root/root         0 2026-12-19 15:55  lead link to x"), QByteArray(" lead link to x"));
    EXPECT_EQ(listedName("hrw-r--r-- root/root 0 2026-12-19"), QByteArray());
    const QList<std::pair<QByteArray, QByteArray>> splits = linkSplits("d/a link to b link to d/c\\\\");
    ASSERT_EQ(splits.size(), 2);
    EXPECT_EQ(splits[0], (std::pair<QByteArray, QByteArray>{"d/a", "b link to d/c\\"}));
    EXPECT_EQ(splits[1], (std::pair<QByteArray, QByteArray>{"d/a link to b", "d/c\\"}));

    EXPECT_EQ(linkOfHardLinkMessage("tar: d/z\\:y link to q: Cannot hard link to \xe2\x80\x98" "d/a\xe2\x80\x99: No such file or directory"),
              QByteArray("d/z:y link to q"));
    EXPECT_EQ(linkOfHardLinkMessage("tar: d/x: Cannot open: Permission denied"), std::nullopt);
    EXPECT_EQ(linkOfHardLinkMessage("tar: d/x: Cannot open: Cannot hard link to y"), std::nullopt);
}

TEST(CBHardLinkRestore, ThePassRenamesOnlyTheTargetOfTheLinksAskedFor)
{
    const QList<RequestGroup> request = {{QStringLiteral("/into"), {}, {"/src/d/second", "/src/d/third", "/src/e"}}};
    const QList<LinkPair> links = {
        {"/src/d/second", "src/d/first"}, {"/src/d/third", "src/d/first"},
        // Its target was asked for too: tar links it itself.
        {"/src/e/b", "src/e/a"},
        // Not asked for.
        {"/src/f/b", "src/f/a"},
    };
    const MendPlan plan = planMend(request, links);
    ASSERT_EQ(plan.groups.size(), 1);
    EXPECT_EQ(plan.groups[0].folder, QStringLiteral("/into"));
    EXPECT_EQ(plan.groups[0].members, (QList<QByteArray>{"/src/d/first", "/src/d/third"}));
    ASSERT_EQ(plan.expressions.size(), 1);
    EXPECT_EQ(applyExpressions(plan.expressions, "/src/d/first"), QByteArray("src/d/second"));
    EXPECT_EQ(applyExpressions(plan.expressions, "src/d/first"), QByteArray("src/d/second"));
    EXPECT_EQ(applyExpressions(plan.expressions, "/src/d/third"), QByteArray("/src/d/third"));
    EXPECT_EQ(applyExpressions(plan.expressions, "/src/d/first2"), QByteArray("/src/d/first2"));
    EXPECT_EQ(plan.mended.size(), 2);
}

TEST(CBHardLinkRestore, EveryByteOfANameIsMatchedLiterally)
{
    for (const QByteArray& name : {QByteArray("r.e*g[x]^$&\\1;"), QByteArray("bad\xff\xc3\\"), QByteArray("a|b,c#d@e")}) {
        SCOPED_TRACE(name.constData());
        const std::optional<QByteArray> expression = renameExpression("d/" + name, "d/L" + name);
        ASSERT_TRUE(expression);
        EXPECT_EQ(applyExpressions({*expression}, "d/" + name), "d/L" + name);
        EXPECT_EQ(applyExpressions({*expression}, "d/x" + name), "d/x" + name);
    }
    // Names that hold every usual delimiter, and then every printable byte: another byte serves.
    QByteArray printable;
    for (char c = 33; c < 127; ++c)
        printable += c;
    for (const QByteArray& name : {QByteArray("|,#@%!~:=+_"), printable}) {
        SCOPED_TRACE(name.constData());
        const std::optional<QByteArray> expression = renameExpression("d/" + name, "d/L" + name);
        ASSERT_TRUE(expression);
        EXPECT_EQ(applyExpressions({*expression}, "d/" + name), "d/L" + name);
        EXPECT_EQ(applyExpressions({*expression}, "d/x" + name), "d/x" + name);
    }
    // Only names that hold every byte leave none.
    QByteArray every;
    for (int c = 1; c < 256; ++c)
        every += char(c);
    EXPECT_EQ(renameExpression(every, "x"), std::nullopt);
}

// Each folder of a restore to the source places gets its own members; one pass extracts a member
// once, so a target wanted in a second folder is left to fail there as before.
TEST(CBHardLinkRestore, EachFolderGetsItsOwnMembersAndATargetGoesToOneFolderOnly)
{
    const QList<RequestGroup> request = {{QStringLiteral("/a"), {"x/one"}, {}}, {QStringLiteral("/b"), {}, {"y"}}};
    const MendPlan plan = planMend(request, {{"x/one", "z/t"}, {"y/two", "w/t"}, {"y/three", "z/t"}, {"y/four", "y/t"}});
    ASSERT_EQ(plan.groups.size(), 2);
    EXPECT_EQ(plan.groups[0].folder, QStringLiteral("/a"));
    EXPECT_EQ(plan.groups[0].members, QList<QByteArray>{"z/t"});
    EXPECT_EQ(plan.groups[1].folder, QStringLiteral("/b"));
    EXPECT_EQ(plan.groups[1].members, QList<QByteArray>{"w/t"});
    ASSERT_EQ(plan.mended.size(), 2);
    EXPECT_EQ(plan.mended[0].name, QByteArray("x/one"));
    EXPECT_EQ(plan.mended[1].name, QByteArray("y/two"));
    EXPECT_EQ(applyExpressions(plan.expressions, "z/t"), QByteArray("x/one"));
    EXPECT_EQ(applyExpressions(plan.expressions, "w/t"), QByteArray("y/two"));
    // Its target lies in the tree asked for: tar links it itself.
    EXPECT_EQ(applyExpressions(plan.expressions, "y/t"), QByteArray("y/t"));
}
