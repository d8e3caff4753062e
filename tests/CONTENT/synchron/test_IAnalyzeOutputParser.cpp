// The lines of a dry run of rsync as marks on the analysis tree: the grammar line by line, the marks
// of each direction and pass, progress texts, and real dry runs over folders with hostile names
// whose marks must equal what the real run then changes.
#include "AnalyzeTestSupport.h"

#include "IAnalyzeOutputParser.h"
#include "IProcController.h"

#include "../General/RsyncTestSupport.h"

#include <gtest/gtest.h>

using analyzetest::AnalyzeFixture;

namespace {

// A tree with a and c.txt at its top level.
std::unique_ptr<IAnalyzeFileSystemItem> smallTree()
{
    // The nodes have no side flags, so every flag a test finds on them was set by the parser. The
    // caller owns the tree and must keep it while the parser works on it.
    auto root = IAnalyzeFileSystemItem::initWithNameFolder(QStringLiteral("root"), true);
    root->addChild(IAnalyzeFileSystemItem::initWithNameFolder(QStringLiteral("a"), true));
    root->addChild(IAnalyzeFileSystemItem::initWithNameFolder(QStringLiteral("c.txt"), false));
    return root;
}

// Three of these lines name entries: a/, a/b.txt and the deletion of c.txt. The line for the top
// folder itself, the progress lines and the totals must be passed over.
const QList<QByteArray> kEightLines = {"building file list ... ", "3 files to consider", "./", "a/", "a/b.txt",
                                       "deleting c.txt", "sent 120 bytes  received 30 bytes  300.00 bytes/sec",
                                       "total size is 5  speedup is 0.03 (DRY RUN)"};

TEST(AnalyzeOutputParser, MarksByDirectionAndPass)
{
    // Each row gives the mark and the side flag for copied entries, then the same for deleted
    // ones. A copy proves that the entry exists at its source, a deletion that it exists where it
    // is deleted. The pass matters for direction 2 alone, whose second pass runs the other way.
    const struct {
        const char* name;
        qint32 direction;
        qint64 pass;
        quint64 copy, copySide, del, delSide;
    } cases[] = {
        {"first to second", 0, 0, AF_COPY_TO_RIGHT, AF_LEFT_EXISTS, AF_DELETE_RIGHT, AF_RIGHT_EXISTS},
        {"first to second, any pass", 0, 1, AF_COPY_TO_RIGHT, AF_LEFT_EXISTS, AF_DELETE_RIGHT, AF_RIGHT_EXISTS},
        {"second to first", 1, 0, AF_COPY_TO_LEFT, AF_RIGHT_EXISTS, AF_DELETE_LEFT, AF_LEFT_EXISTS},
        {"both ways, first pass", 2, 0, AF_COPY_TO_RIGHT, AF_LEFT_EXISTS, AF_DELETE_RIGHT, AF_RIGHT_EXISTS},
        {"both ways, second pass", 2, 1, AF_COPY_TO_LEFT, AF_RIGHT_EXISTS, AF_DELETE_LEFT, AF_LEFT_EXISTS},
        {"both ways, after the last pass", 2, -1, 0, 0, 0, 0},
        {"unknown direction", 5, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = smallTree();
        IAnalyzeOutputParser parser;
        parser.setTarget(root.get(), c.direction, c.pass, QString(), QString());
        for (const QByteArray& line : kEightLines)
            parser.parseLine(line);
        // Lines are counted even if the direction or pass gives them no mark, so the number is 3
        // in all rows.
        EXPECT_EQ(parser.processedLineCount(), 3);
        IAnalyzeFileSystemItem* a = analyzetest::node(root.get(), "a");
        IAnalyzeFileSystemItem* b = analyzetest::node(root.get(), "a/b.txt");
        IAnalyzeFileSystemItem* txt = analyzetest::node(root.get(), "c.txt");
        // a/b.txt is not in the starting tree. The parser makes its node in every case, also in
        // those where it gets no flags.
        ASSERT_TRUE(a && b && txt);
        EXPECT_EQ(a->flags(), c.copy | c.copySide);
        EXPECT_EQ(b->flags(), c.copy | c.copySide);
        EXPECT_EQ(txt->flags(), c.del | c.delSide);
        // Still a and c.txt: the line for the top folder made no node, and an entry marked as
        // deleted keeps its node.
        EXPECT_EQ(root->childCount(), 2);
    }
}

TEST(AnalyzeOutputParser, LinesThatMarkNothingOrSomethingElse)
{
    // A counted line need not leave a mark. A name unknown at the top level is counted but gets no
    // node, while a missing path further down is made along with its folder. In the escapes, \#012
    // is the octal code of a line feed and \#134 that of a backslash. The text is decoded once, so
    // the #012 after a decoded backslash stays as it is.
    const struct {
        const char* name;
        QList<QByteArray> lines;
        QStringList marked; // "path" or "path@" for a link, in tree order
        double counted;
    } cases[] = {
        {"a link", {"lnk -> somewhere/else"}, {"lnk@"}, 1},
        {"a non-empty folder kept", {"cannot delete non-empty directory: x"}, {}, 0},
        {"statistics end the marks", {"Number of files: 3", "dir/late"}, {}, 0},
        {"noise", {"sending incremental file list", "rsync: [sender] link_stat failed", "rsync error: some",
                   "skipping non-regular file \"p\"", "ignoring unsafe symlink \"q\"",
                   "IO error encountered -- skipping file deletion", "1 file to consider", "",
                   "created directory /tmp/dest"}, {}, 0},
        {"new top-level entries are not made", {"new.txt"}, {}, 1},
        {"deeper ones are", {"dir/new.txt"}, {"dir/new.txt"}, 1},
        {"each line from its start", {"deleting x", "y/z"}, {"x", "y/z"}, 2},
        {"escaped bytes", {"dir/new\\#012line", "dir/back\\#134#012slash"}, {"dir/new\nline", "dir/back\\#012slash"}, 2},
        {"a counted file list", {"building file list ... \r  100 files...\r  200 files to consider"}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = IAnalyzeFileSystemItem::initWithNameFolder(QStringLiteral("root"), true);
        // Top-level nodes have to exist beforehand, as the parser makes none there. y is a plain
        // file, so the line y/z needs a folder y beside it.
        for (const char* top : {"x", "y", "lnk"})
            root->addChild(IAnalyzeFileSystemItem::initWithNameFolder(QString::fromLatin1(top), false));
        root->childAtIndex(2)->setLink(true);
        IAnalyzeOutputParser parser;
        parser.setTarget(root.get(), 0, 0, QString(), QString());
        for (const QByteArray& line : c.lines)
            parser.parseLine(line);
        QStringList marked;
        // The function has to be named and held by reference so that it can call itself. It visits
        // a node before its children, which gives the tree order that the table expects.
        std::function<void(IAnalyzeFileSystemItem*)> walk = [&](IAnalyzeFileSystemItem* item) {
            for (IAnalyzeFileSystemItem* child : item->childrenArray()) {
                if (child->isFlagOn(AF_RESULT_MASK))
                    marked << child->localPath() + (child->isLink() ? QStringLiteral("@") : QString());
                walk(child);
            }
        };
        walk(root.get());
        EXPECT_EQ(marked, c.marked);
        EXPECT_EQ(parser.processedLineCount(), c.counted);
    }
}

TEST(AnalyzeOutputParser, ProgressAtMostEvery31Ticks)
{
    // A clock moved by hand. The text at 1000 is shown and the next one at the same tick is not.
    // 1500 comes at 1030, 30 ticks later, and is dropped. 2000 comes at 1031 and is shown, and the
    // copy line at 1062 is again exactly 31 ticks after the last text.
    qint64 now = 1000;
    QStringList shown;
    IAnalyzeOutputParser parser;
    parser.setTickSource([&now] { return now; });
    parser.setProgressHandler([&shown](const QString& text) { shown << text; });
    parser.parseLine("1234 files...");
    parser.parseLine("0 files...");
    now += 30;
    parser.parseLine("1500 files...");
    now += 1;
    parser.parseLine("2000 files...");
    now += 31;
    // No tree was set, so the line marks nothing, but it is still counted and shown as 1.
    parser.parseLine("dir/x");
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], QStringLiteral("Building file list... 1234"));
    EXPECT_EQ(shown[1], QStringLiteral("Building file list... 2000"));
    EXPECT_EQ(shown[2], QStringLiteral("Building copy list...          1"));
}

// ---------------------------------------------------------------------------------------------
// Real dry runs

class AnalyzeDryRunTest : public analyzetest::RunComparisonFixture {
protected:
    // Dry runs of every pass into the tree, then the real runs; the marks must name exactly the
    // entries that the real runs changed.
    void analyzeThenRun()
    {
        show();
        // Marks left from before would be counted as if this run had made them.
        controller->setFileTreeFlagOff(AF_RESULT_MASK);
        const qint64 passes = project->direction() == kSyncDirectionBoth ? 2 : 1;
        // All dry runs come before the first real one. They have to see the folders as they were,
        // because a real run changes what the next dry run would report.
        for (qint64 pass = 0; pass < passes; ++pass) {
            IAnalyzeOutputParser parser;
            parser.setTarget(controller->treeRoot(), project->direction(), pass, left, right);
            const platform::RunResult result = rsynctest::run(command(pass, true));
            ASSERT_TRUE(result.success()) << rsynctest::describe(result).toStdString();
            // Splitting at line feeds is sound because rsync writes a line feed inside a name as
            // \#012. The empty piece after the last line marks nothing.
            for (const QByteArray& line : result.out.split('\n'))
                parser.parseLine(line);
        }
        // Fills changed and deleted, where index 0 is the left folder and 1 the right one.
        realRun();
    }
};

using analyzetest::kHostileNames;

TEST_F(AnalyzeDryRunTest, OneWayMarksEqualTheRun)
{
    // Each kind of entry is here: alike, changed, new, new with its folders, and a link. The right
    // side adds files, a link and a folder that the left does not have and that must be deleted.
    leftHas({"same", "changed", "new", "dir/new", "dir/same", "newdir/inner/f", "lnk => same"});
    for (const QString& name : kHostileNames)
        leftHas({name, QStringLiteral("deep/") + name});
    rightHas({"same", "gone", "dir/same", "dir/gone", "oldlink => nowhere", "olddir/f"});
    ASSERT_TRUE(testsupport::writeFile(right + QStringLiteral("/changed"), "other content"));
    // Alike where they should be alike.
    for (const char* same : {"same", "dir/same"}) {
        // QFile::copy does not overwrite, so the old file goes first. The copy gets a new
        // modification time, and rsync takes files for alike by size and time, so the time is set
        // by hand. setFileTime needs the file to be open.
        QFile::remove(right + QLatin1Char('/') + QLatin1String(same));
        QFile::copy(left + QLatin1Char('/') + QLatin1String(same), right + QLatin1Char('/') + QLatin1String(same));
        const QDateTime t = QFileInfo(left + QLatin1Char('/') + QLatin1String(same)).lastModified();
        QFile f(right + QLatin1Char('/') + QLatin1String(same));
        f.open(QIODevice::ReadWrite);
        f.setFileTime(t, QFileDevice::FileModificationTime);
    }
    project->setDirection(kSyncDirectionFirstToSecond);
    project->setOptionDelete(true);
    analyzeThenRun();
    EXPECT_EQ(markedEntries(AF_COPY_TO_RIGHT), changed[1]);
    EXPECT_EQ(markedEntries(AF_DELETE_RIGHT), deleted[1]);
    EXPECT_TRUE(changed[0].isEmpty());
    // A copied file whose name looks like the report of a deletion. It must count as a copy, and
    // its neighbour with a line feed in the name must come back whole.
    EXPECT_TRUE(changed[1].contains(QStringLiteral("deleting q")));
    EXPECT_TRUE(changed[1].contains(QStringLiteral("deep/nl\nname")));
    EXPECT_TRUE(deleted[1].contains(QStringLiteral("oldlink")));
}

TEST_F(AnalyzeDryRunTest, TwoWayMarksEqualTheRun)
{
    leftHas({"onlyleft", "dir/l"});
    rightHas({"onlyright", "dir/r"});
    for (const QString& name : kHostileNames)
        rightHas({QStringLiteral("r/") + name});
    project->setDirection(kSyncDirectionBoth);
    analyzeThenRun();
    EXPECT_EQ(markedEntries(AF_COPY_TO_RIGHT), changed[1]);
    EXPECT_EQ(markedEntries(AF_COPY_TO_LEFT), changed[0]);
    // A plain file whose name looks like the report of a link. Cutting it at the arrow would lose
    // the rest of the name.
    EXPECT_TRUE(changed[0].contains(QStringLiteral("r/x -> y")));
    EXPECT_TRUE(deleted[0].isEmpty() && deleted[1].isEmpty());
}

TEST_F(AnalyzeDryRunTest, AnUncheckedEntryIsNeitherMarkedNorChanged)
{
    leftHas({"keep/a", "skip/b", "odd [1]", "file"});
    rightHas({"skip/old"});
    project->setOptionDelete(true);
    // The nodes must exist before their boxes can be unchecked. analyzeThenRun shows the tree
    // again, and the choice lasts because it is kept in the project's exclude list.
    show();
    controller->setObjectValueForTableColumnByItem(false, IAnalyzeController::kColumnIncluded, at("skip", true));
    // Brackets are wildcards in rsync's patterns. The name has to reach rsync in a form that
    // matches it literally, or the file would be copied.
    controller->setObjectValueForTableColumnByItem(false, IAnalyzeController::kColumnIncluded, at("odd [1]"));
    analyzeThenRun();
    EXPECT_EQ(markedEntries(AF_COPY_TO_RIGHT), changed[1]);
    EXPECT_EQ(markedEntries(AF_DELETE_RIGHT), deleted[1]);
    // skip/old is on the right alone and deleting is switched on, so without the exclusion it
    // would be removed. An unchecked folder is kept out of deletions as well as copies.
    for (const char* out : {"skip", "skip/b", "odd [1]", "skip/old"}) {
        EXPECT_FALSE(changed[1].contains(QString::fromUtf8(out))) << out;
        EXPECT_FALSE(deleted[1].contains(QString::fromUtf8(out))) << out;
    }
    // Guards against a run that did nothing, for which all the checks above would pass.
    EXPECT_TRUE(changed[1].contains(QStringLiteral("keep/a")));
}

} // namespace
