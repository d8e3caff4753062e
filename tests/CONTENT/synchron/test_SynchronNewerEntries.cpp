// What each pass of a two-way run leaves to the other one: a table of both sides' entries, and the
// listing of a real folder by find.
#include "SynchronNewerEntries.h"

#include "platform/ProcessRunner.h"

#include "TestSupport.h"
#include "TwoWayChanges.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using synchronnewer::Entry;
using synchronnewer::Listing;

namespace {

// The kind letters are those the listing test expects back: 'f' file, 'd' folder, 'l' link. The
// path is no part of an entry; it is the key in the Listing.
Entry at(char kind, qint64 seconds, const QByteArray& target = {})
{
    Entry entry;
    entry.kind = kind;
    entry.seconds = seconds;
    entry.target = target;
    return entry;
}

// Each row runs both sides' listings through keptEntries. A path in pass[0] is held back from the
// first-to-second pass, one in pass[1] from the way back. So a file dated 5 against a link dated 2
// is kept from the second pass only, and the first pass carries it over.
TEST(SynchronNewerEntries, EachConflictIsKeptForThePassTowardsItsNewerSide)
{
    const struct {
        const char* name;
        // A folder's age includes what lies below it at depth: "d" and "d/sub" are dated 1, but
        // "d/sub/new" dated 9 makes the folder win over a file dated 3.
        Listing first;
        Listing second;
        QList<QByteArray> keptFromFirstPass;  // the second side's newer entries
        QList<QByteArray> keptFromSecondPass; // the first side's newer entries
        // Indexed by pass: true where that pass must put a file or link over a folder. A link
        // dated 8 on the first side over a folder dated 3 gives {true, false}; a folder replacing
        // a link leaves both false.
        bool replacesFolder[2];
        // Paths where neither side wins. They are in both kept lists as well, so that neither pass
        // touches them.
        QList<QByteArray> tied;
        // Is asked by path. With contains("/.") it leaves out "d/.new" but not "d", so the folder
        // itself is still compared.
        synchronnewer::LeftOut leftOut;
    } cases[] = {
        {"two files: the update rule decides", {{"f", at('f', 1)}}, {{"f", at('f', 2)}}, {}, {}, {false, false}, {}, {}},
        {"two links to one target: nothing to do", {{"l", at('l', 1, "t")}}, {{"l", at('l', 2, "t")}}, {}, {}, {false, false}, {}, {}},
        {"a retargeted link on the second side", {{"l", at('l', 1, "t")}}, {{"l", at('l', 2, "u")}}, {"l"}, {}, {false, false}, {}, {}},
        {"a link made a file on the first side", {{"x", at('f', 5)}}, {{"x", at('l', 2, "t")}}, {}, {"x"}, {false, false}, {}, {}},
        {"an older folder against a newer file",
         {{"d", at('d', 1)}, {"d/a", at('f', 1)}}, {{"d", at('f', 3)}}, {"d"}, {}, {false, true}, {}, {}},
        {"a folder with something newer inside than the other side's file",
         {{"d", at('d', 1)}, {"d/sub", at('d', 1)}, {"d/sub/new", at('f', 9)}}, {{"d", at('f', 3)}}, {}, {"d"},
         {false, false}, {}, {}},
        {"a newer file inside that the passes leave out does not count, nor is the folder replaced",
         {{"d", at('d', 1)}, {"d/.new", at('f', 9)}, {"d/a", at('f', 1)}}, {{"d", at('f', 3)}}, {"d"}, {"d"},
         {false, false}, {"d"}, [](const QByteArray& path) { return path.contains("/."); }},
        {"a newer folder over an older link", {{"d", at('d', 8)}, {"d/a", at('f', 1)}}, {{"d", at('l', 3, "t")}}, {}, {"d"},
         {false, false}, {}, {}},
        {"a newer link over an older folder", {{"d", at('l', 8, "t")}}, {{"d", at('d', 3)}, {"d/a", at('f', 1)}}, {}, {"d"},
         {true, false}, {}, {}},
        {"the same date: neither wins", {{"s", at('l', 4, "t")}}, {{"s", at('f', 4)}}, {"s"}, {"s"}, {false, false}, {"s"}, {}},
        {"an entry the passes leave out is not looked at", {{"x", at('l', 1, "t")}}, {{"x", at('f', 9)}}, {}, {}, {false, false}, {},
         [](const QByteArray&) { return true; }},
        {"only on one side: copied as ever", {{"a", at('l', 1, "t")}}, {{"b", at('f', 9)}}, {}, {}, {false, false}, {}, {}},
    };
    for (const auto& c : cases) {
        // Names the row in a failure; the checks are EXPECTs, so the remaining rows still run.
        SCOPED_TRACE(c.name);
        const synchronnewer::Kept kept = synchronnewer::keptEntries(c.first, c.second, c.leftOut);
        EXPECT_EQ(kept.pass[0], c.keptFromFirstPass);
        EXPECT_EQ(kept.pass[1], c.keptFromSecondPass);
        EXPECT_EQ(kept.replacesFolder[0], c.replacesFolder[0]);
        EXPECT_EQ(kept.replacesFolder[1], c.replacesFolder[1]);
        EXPECT_EQ(kept.tied, c.tied);
    }
}

// find's listing of a real folder: each entry's kind, its own time (a link's, not its target's) and
// a link's target, by the entry's path below the folder.
TEST(SynchronNewerEntries, EachEntryOfAFolderIsListedByItsOwnTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + QStringLiteral("/side");
    // Earlier than the file's time on purpose: a listing that followed "sub/link" to "sub/file"
    // would report 1700000000 instead of 1600000000.
    const QDateTime linkTime = QDateTime::fromSecsSinceEpoch(1600000000);
    const QDateTime fileTime = QDateTime::fromSecsSinceEpoch(1700000000);
    ASSERT_TRUE(twoway::makeFile(root + QStringLiteral("/sub/file"), "x", fileTime));
    ASSERT_TRUE(twoway::makeLink(root + QStringLiteral("/sub/link"), QStringLiteral("file"), linkTime));
    ASSERT_TRUE(twoway::makeLink(root + QStringLiteral("/dangling"), QStringLiteral("nowhere"), linkTime));
    const QStringList command = synchronnewer::listingCommand(root);
    // first() below needs a list that is not empty.
    ASSERT_FALSE(command.isEmpty());
    // find would take a starting point with a leading dash for part of its expression, so no
    // command is built for it.
    EXPECT_TRUE(synchronnewer::listingCommand(QStringLiteral("-relative")).isEmpty());
    platform::ProcessRequest request;
    request.program = command.first();
    request.arguments = command.mid(1);
    const platform::RunResult run = platform::ProcessRunner::run(request);
    ASSERT_TRUE(run.success()) << run.err.constData();
    const Listing listing = synchronnewer::readListing(run.out);
    // The whole list is compared, in ascending order, so an entry for the root folder itself would
    // fail here too.
    EXPECT_EQ(listing.keys(), (QList<QByteArray>{"dangling", "sub", "sub/file", "sub/link"}));
    // The time of "sub" is not checked, since making the entries inside it changed that time.
    EXPECT_EQ(listing.value("sub").kind, 'd');
    EXPECT_EQ(listing.value("sub/file").kind, 'f');
    EXPECT_EQ(listing.value("sub/file").seconds, fileTime.toSecsSinceEpoch());
    EXPECT_EQ(listing.value("sub/link").kind, 'l');
    EXPECT_EQ(listing.value("sub/link").seconds, linkTime.toSecsSinceEpoch());
    EXPECT_EQ(listing.value("sub/link").target, QByteArray("file"));
    EXPECT_EQ(listing.value("dangling").target, QByteArray("nowhere"));
    // A record cut short is left out.
    EXPECT_EQ(synchronnewer::readListing(run.out.left(run.out.size() - 1)).size(), listing.size() - 1);
}

} // namespace
