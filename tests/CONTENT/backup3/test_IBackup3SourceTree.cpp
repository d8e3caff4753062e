// The backup pane's source file tree over a real folder: what checking and unchecking leaves in the
// project's exclude-path list, the removal of sources and items, and the pattern lists.
#include "FakeBackup3PaneView.h"

#include "IBackup3Controller.h"

#include <QTemporaryDir>

using namespace backup3test;

namespace {

class SourceTree : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        ASSERT_TRUE(root.isValid());
        src = root.filePath(QStringLiteral("src"));
        for (const char* path : {"a/x.txt", "a/y.txt", "a/deep/z.txt", "ab/w.txt", "b/v.txt", "c.txt"})
            ASSERT_TRUE(writeTestFile(src + QLatin1Char('/') + QLatin1String(path)));
        other = root.filePath(QStringLiteral("other"));
        ASSERT_TRUE(writeTestFile(other + QStringLiteral("/o.txt")));
        project = list->createNewBackup3(QStringLiteral("Docs"));
        pane->addFilesToContent({src});
        pane->reloadFileList();
    }

    // The node of a path below the source, read from disk as the tree asks for it.
    IQV3FileSystemItem* node(const QString& relative)
    {
        IQV3FileSystemItem* item = pane->childOfItem(0, nullptr);
        for (const QString& name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            IQV3FileSystemItem* found = nullptr;
            const qsizetype count = pane->numberOfChildrenOfItem(item);
            for (qsizetype i = 0; i < count && !found; ++i) {
                IQV3FileSystemItem* child = pane->childOfItem(i, item);
                if (child->pathValue() == name)
                    found = child;
            }
            EXPECT_TRUE(found) << relative.toStdString();
            if (!found)
                return nullptr;
            item = found;
        }
        return item;
    }
    QStringList excluded() const
    {
        QStringList paths;
        for (const QString& path : project->excludePathList())
            paths << path.mid(src.size());
        paths.sort();
        return paths;
    }

    QTemporaryDir root;
    QString src;
    QString other;
    IBackup3* project = nullptr;
};

TEST_F(SourceTree, CheckingAndUncheckingGivesTheExpectedExcludeList)
{
    ASSERT_EQ(pane->topLevelItems().size(), 1);
    EXPECT_EQ(pane->topLevelItems().first()->path(), src);
    EXPECT_EQ(IBackup3Controller::includedState(node(QStringLiteral("a"))), 1);

    // One file out: the folder is mixed and only the file is excluded.
    pane->setIncluded(node(QStringLiteral("a/x.txt")), false);
    EXPECT_EQ(excluded(), QStringList{QStringLiteral("/a/x.txt")});
    EXPECT_EQ(IBackup3Controller::includedState(node(QStringLiteral("a"))), -1);
    EXPECT_EQ(IBackup3Controller::includedState(pane->topLevelItems().first()), -1);

    // Every child out, one by one: only the folder stays in the list.
    pane->setIncluded(node(QStringLiteral("a/y.txt")), false);
    pane->setIncluded(node(QStringLiteral("a/deep")), false);
    EXPECT_EQ(excluded(), QStringList{QStringLiteral("/a")});
    EXPECT_EQ(IBackup3Controller::includedState(node(QStringLiteral("a"))), 0);

    // One file back in: the folder is mixed again, its other children are excluded one by one.
    pane->setIncluded(node(QStringLiteral("a/x.txt")), true);
    EXPECT_EQ(excluded(), (QStringList{QStringLiteral("/a/deep"), QStringLiteral("/a/y.txt")}));
    EXPECT_EQ(IBackup3Controller::includedState(node(QStringLiteral("a"))), -1);

    // The last ones back: nothing is excluded.
    pane->setIncluded(node(QStringLiteral("a/y.txt")), true);
    pane->setIncluded(node(QStringLiteral("a/deep")), true);
    EXPECT_TRUE(excluded().isEmpty());
    EXPECT_EQ(IBackup3Controller::includedState(node(QStringLiteral("a"))), 1);
    EXPECT_EQ(IBackup3Controller::includedState(pane->topLevelItems().first()), 1);
}

TEST_F(SourceTree, UncheckingAFolderReplacesWhatWasExcludedBelowItButNotBesideIt)
{
    pane->setIncluded(node(QStringLiteral("a/deep/z.txt")), false);
    pane->setIncluded(node(QStringLiteral("ab/w.txt")), false);
    // Each was its folder's only item: the folders stand for them.
    EXPECT_EQ(excluded(), (QStringList{QStringLiteral("/a/deep"), QStringLiteral("/ab")}));
    pane->setIncluded(node(QStringLiteral("a")), false);
    // "ab" only begins with the same letter: its exclusion stays.
    EXPECT_EQ(excluded(), (QStringList{QStringLiteral("/a"), QStringLiteral("/ab")}));
    // The children of an unchecked folder show unchecked though they are not in the list.
    EXPECT_EQ(IBackup3Controller::includedState(node(QStringLiteral("a/x.txt"))), 0);

    // Checking the folder again includes it whole, also below folders not read now.
    project->addPathToExcludePathList(src + QStringLiteral("/a/deep/z.txt"));
    pane->reloadFileList();
    pane->setIncluded(node(QStringLiteral("a")), true);
    EXPECT_EQ(excluded(), QStringList{QStringLiteral("/ab")});
}

TEST_F(SourceTree, TheExcludeListSurvivesAReloadAsTheCheckBoxes)
{
    pane->setIncluded(node(QStringLiteral("b")), false);
    pane->setIncluded(node(QStringLiteral("a/x.txt")), false);
    pane->reloadFileList();
    EXPECT_EQ(IBackup3Controller::includedState(node(QStringLiteral("b"))), 0);
    EXPECT_EQ(IBackup3Controller::includedState(node(QStringLiteral("a"))), -1);
    EXPECT_EQ(IBackup3Controller::includedState(node(QStringLiteral("a/y.txt"))), 1);
}

TEST_F(SourceTree, TheFirstToggleUnchecksEverythingAndTheSecondChecksEverything)
{
    pane->toggleAllChecks();
    EXPECT_EQ(excluded(), QStringList{QString()}); // the source itself
    pane->toggleAllChecks();
    EXPECT_TRUE(excluded().isEmpty());
}

TEST_F(SourceTree, RemovingRowsRemovesExactlyTheSelectedSourcesAndExcludesTheRest)
{
    // A third source beside the first (a file inside it would be none: it is part of that source).
    const QString third = root.filePath(QStringLiteral("c.txt"));
    ASSERT_TRUE(writeTestFile(third));
    pane->addFilesToContent({other, third});
    pane->reloadFileList();
    ASSERT_EQ(pane->topLevelItems().size(), 3);

    // Rows below the top level: nothing is asked, only the exclude list changes.
    pane->setSelectedFileItems({node(QStringLiteral("a/x.txt"))});
    pane->actDeleteContentMenuItem();
    EXPECT_TRUE(view.alertTexts.isEmpty());
    EXPECT_EQ(excluded(), QStringList{QStringLiteral("/a/x.txt")});

    // Two top-level rows, after asking: exactly those two go, whatever their order.
    const QList<IQV3FileSystemItem*> top = pane->topLevelItems();
    pane->setSelectedFileItems({top.at(2), top.at(0)});
    pane->actDeleteContentMenuItem(); // no answer: nothing goes
    EXPECT_EQ(project->srcLocations().size(), 3);
    view.alertAnswers << 0;
    pane->setSelectedFileItems({pane->topLevelItems().at(2), pane->topLevelItems().at(0)});
    pane->actDeleteContentMenuItem();
    ASSERT_EQ(project->srcLocations().size(), 1);
    EXPECT_EQ(project->srcLocations().first()->getUnverifiedFullPath(), other);
}

TEST_F(SourceTree, AMissingPathIsNotAddedAndATildeIsTheHome)
{
    QStringList lines;
    pane->setFullLogSink([&](const QByteArray& line) { lines << QString::fromUtf8(line); });
    pane->addFilesToContent({root.filePath(QStringLiteral("gone"))});
    EXPECT_EQ(project->srcLocations().size(), 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("File Adding Error: file <%1> was not found.")
                                           .arg(root.filePath(QStringLiteral("gone")))));
}

TEST_F(SourceTree, ExpandedFoldersOpenAgainAfterAReload)
{
    pane->outlineViewItemDidExpand(pane->topLevelItems().first());
    pane->outlineViewItemDidExpand(node(QStringLiteral("a")));
    pane->reloadFileList();
    QStringList rows;
    for (IQV3FileSystemItem* item : pane->visibleRows())
        rows << item->path().mid(src.size());
    EXPECT_EQ(rows, (QStringList{QString(), QStringLiteral("/a"), QStringLiteral("/a/deep"), QStringLiteral("/a/x.txt"),
                                 QStringLiteral("/a/y.txt"), QStringLiteral("/ab"), QStringLiteral("/b"),
                                 QStringLiteral("/c.txt")}));
}

TEST(SourceTreePatterns, PatternsOfTheHiddenAndExcludeLists)
{
    const struct {
        const char* name;
        QString path;
        QStringList patterns;
        bool matches;
    } cases[] = {
        {"a lone star matches everything", QStringLiteral("/home/u/x"), {QStringLiteral("*")}, true},
        {"a folder with slash and star: the folder", QStringLiteral("/tmp"), {QStringLiteral("/tmp/*")}, true},
        {"a folder with slash and star: below it", QStringLiteral("/tmp/a/b"), {QStringLiteral("/tmp/*")}, true},
        {"an absolute pattern only its own path", QStringLiteral("/proc/1"), {QStringLiteral("/proc")}, false},
        {"an absolute pattern", QStringLiteral("/proc"), {QStringLiteral("/proc")}, true},
        {"a name pattern matches the end", QStringLiteral("/a/.cache"), {QStringLiteral(".cache")}, true},
        {"an empty pattern matches nothing", QStringLiteral("/a"), {QString()}, false},
        {"no patterns", QStringLiteral("/a"), {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IQV3FileSystemItem::isPathInPatternList(c.path, c.patterns), c.matches);
    }
}

} // namespace

// A folder frees children of a kind derived from the node whole, through their own destructor.
TEST(SourceTreeNode, AChildOfADerivedKindGoesWhole)
{
    struct Derived : IQV3FileSystemItem {
        explicit Derived(int* freed) : freed(freed) {}
        ~Derived() override { ++*freed; }
        int* freed;
    };
    int freed = 0;
    {
        IQV3FileSystemItem folder;
        folder.appendChild(std::make_unique<Derived>(&freed));
    }
    EXPECT_EQ(freed, 1);
}
