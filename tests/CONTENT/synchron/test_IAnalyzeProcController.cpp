// The analysis run over real folders with the bundle's run tool and rsync: its marks equal what the
// real run then changes (one way and both ways, new, changed and deleted entries, hostile names,
// unchecked entries), and a tool that fails, an rsync error or a stop leaves no marks and never says
// "Analyze completed".
#include "AnalyzeTestSupport.h"

#include "IAnalyzeProcController.h"
#include "../General/AdminTestSupport.h"
#include "FakeSudo.h"
#include "IAuthorizer.h"
#include "QVAdminRights.h"
#include "CBFileNameCodec.h"
#include "QVSharedCodes.h"

#include <QScopeGuard>
#include <QSignalSpy>

#include <cstdio>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A file whose name holds the very bytes the text stands for.
bool writeByName(const QString& path, const QByteArray& content)
{
    FILE* file = std::fopen(fileNameToBytes(path).constData(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(content.constData(), 1, size_t(content.size()), file) == size_t(content.size());
    return std::fclose(file) == 0 && written;
}

struct RecordingPane : IAnalyzePane {
    QStringList infos;
    void sendAnalyzeInfo(const QString& text) override { infos << text; }
    void setSyncAnalyzeProcess(bool) override {}
    void setSyncAnalyzeEnabled(bool) override {}
    void setNoSendTextInfo(bool) override {}
    void analyzeStateChanged() override {}
};

class AnalyzeProcTest : public analyzetest::RunComparisonFixture {
protected:
    void SetUp() override
    {
        RunComparisonFixture::SetUp();
        // The program templates of the bundle, in the test's own bundle; the tools stay beside each
        // other in the build's bundle, as the run tool demands.
        const QString resources = testsupport::bundlePath() + QStringLiteral("/Contents/Resources");
        ASSERT_TRUE(QFile::copy(resources + QStringLiteral("/TemplateProc.plist"),
                                platform::Bundle::main().resourcePath() + QStringLiteral("/TemplateProc.plist")));
        run = std::make_unique<IAnalyzeProcController>(controller.get());
        run->setQVProcToolPath(resources + QStringLiteral("/zi_duvi"));
        run->setToolPath(resources + QStringLiteral("/rsync3"));
        controller->setRunControl(run.get());
        controller->setPane(&pane);
    }
    void TearDown() override
    {
        controller->setRunControl(nullptr);
        run.reset();
        RunComparisonFixture::TearDown();
    }
    // The Analyze button, and the wait for the end of the analysis.
    quint64 analyze()
    {
        show();
        QSignalSpy finished(run.get(), &IAnalyzeProcController::analyzeFinished);
        EXPECT_TRUE(controller->analyzeCurrentSync());
        EXPECT_TRUE(finished.wait(60000));
        return finished.isEmpty() ? quint64(-1) : finished.first().first().toULongLong();
    }

    std::unique_ptr<IAnalyzeProcController> run;
    RecordingPane pane;
};

TEST_F(AnalyzeProcTest, OneWayMarksEqualTheRun)
{
    leftHas({"same", "new", "dir/new", "newdir/inner/f", "lnk => same", "skip/in", ".hidden", "dir/x.tmp", "cache/f"});
    for (const QString& name : analyzetest::kHostileNames)
        leftHas({name, QStringLiteral("deep/") + name});
    rightHas({"gone", "dir/gone", "oldlink => nowhere", "olddir/f", "skip/old"});
    ASSERT_TRUE(testsupport::writeFile(right + QStringLiteral("/same"), "different"));
    project->setOptionDelete(true);
    // Hidden entries and the user's patterns are left out as well, by both passes and the run.
    project->setExcludeInvisible(true);
    project->setExcludeByPattern(true);
    project->setExcludePattern(QStringLiteral("*.tmp| cache"));
    show();
    controller->setObjectValueForTableColumnByItem(false, IAnalyzeController::kColumnIncluded, at("skip", true));

    EXPECT_EQ(analyze(), quint64(wesClear)) << pane.infos.join('|').toStdString();
    EXPECT_EQ(pane.infos.last(), QStringLiteral("Analyze completed"));
    EXPECT_TRUE(controller->didShowArrowsAndColors());
    realRun();
    EXPECT_EQ(markedEntries(AF_COPY_TO_RIGHT), changed[1]);
    EXPECT_EQ(markedEntries(AF_DELETE_RIGHT), deleted[1]);
    EXPECT_TRUE(changed[1].contains(QStringLiteral("deep/nl\nname")));
    EXPECT_TRUE(changed[1].contains(QStringLiteral("same")));
    EXPECT_TRUE(deleted[1].contains(QStringLiteral("olddir/f")));
    // The unchecked folder: neither shown nor touched, on either side.
    for (const char* out : {"skip", "skip/in", "skip/old", ".hidden", "dir/x.tmp", "cache", "cache/f"}) {
        EXPECT_FALSE(changed[1].contains(QString::fromUtf8(out))) << out;
        EXPECT_FALSE(deleted[1].contains(QString::fromUtf8(out))) << out;
    }
    EXPECT_TRUE(project->isInState(kSyncOperationIdle));
}

TEST_F(AnalyzeProcTest, TwoWayMarksEqualTheRun)
{
    leftHas({"onlyleft", "dir/l", "both"});
    rightHas({"onlyright", "dir/r", "two ways/x"});
    for (const QString& name : analyzetest::kHostileNames)
        rightHas({QStringLiteral("r/") + name});
    project->setDirection(kSyncDirectionBoth);
    EXPECT_EQ(analyze(), quint64(wesClear)) << pane.infos.join('|').toStdString();
    EXPECT_EQ(pane.infos.count(QStringLiteral("Analyze completed")), 1);
    realRun();
    EXPECT_EQ(markedEntries(AF_COPY_TO_RIGHT), changed[1]);
    EXPECT_EQ(markedEntries(AF_COPY_TO_LEFT), changed[0]);
    EXPECT_TRUE(changed[0].contains(QStringLiteral("r/x -> y")));
    EXPECT_TRUE(changed[1].contains(QStringLiteral("onlyleft")));
}

// A hard-linked pair and names that are not UTF-8, on the side each pass copies from (the first pass
// through the run tool, the second of a two-way run through rsync itself): the tree lists every
// entry the run then touches, with the mark the run follows.
TEST_F(AnalyzeProcTest, HardLinksAndNamesOfAnyBytesShowWhatTheRunDoes)
{
    const QString badFile = fileNameFromBytes("bad\xff\xfe name");
    const QString badFolder = fileNameFromBytes("d\xe9");
    const struct {
        const char* name;
        qint32 direction;
        bool sourceRight;
        // The destination holds the pair's names already (else the run makes both).
        bool destinationHoldsPair;
    } cases[] = {
        {"one way, through the run tool", kSyncDirectionFirstToSecond, false, true},
        // Its first pass copies the other way (what it writes, the dry run of the second cannot see).
        {"the second pass of a two-way run", kSyncDirectionBoth, true, false},
    };
    // Qt cannot name what these folders will hold: they go by their bytes.
    const auto emptyBothSides = [this] {
        for (const QString& side : {left, right}) {
            std::filesystem::remove_all(fileNameToBytes(side).toStdString());
            QDir().mkpath(side);
        }
    };
    const auto cleanUp = qScopeGuard(emptyBothSides);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyBothSides();
        pane.infos.clear();
        const QString source = c.sourceRight ? right : left;
        const QString destination = c.sourceRight ? left : right;
        // On the source a file with two names; the destination holds the first name as it is, and a
        // newer file of its own under the second, which the run makes a link of the first (or the
        // destination has neither, and the run makes one file and links the other to it).
        ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/pair/a"), "one"));
        ASSERT_EQ(::link(fileNameToBytes(source + QStringLiteral("/pair/a")).constData(),
                         fileNameToBytes(source + QStringLiteral("/pair/b")).constData()),
                  0);
        ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/x => y"), "arrow in the name"));
        ASSERT_TRUE(writeByName(source + QLatin1Char('/') + badFile, "bytes"));
        ASSERT_EQ(::mkdir(fileNameToBytes(source + QLatin1Char('/') + badFolder).constData(), 0755), 0);
        ASSERT_TRUE(writeByName(source + QLatin1Char('/') + badFolder + QStringLiteral("/f"), "in"));
        if (c.destinationHoldsPair) {
            ASSERT_TRUE(QDir().mkpath(destination + QStringLiteral("/pair")));
            ASSERT_TRUE(QFile::copy(source + QStringLiteral("/pair/a"), destination + QStringLiteral("/pair/a")));
            QFile copy(destination + QStringLiteral("/pair/a"));
            ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
            ASSERT_TRUE(copy.setFileTime(QFileInfo(source + QStringLiteral("/pair/a")).lastModified(),
                                         QFileDevice::FileModificationTime));
            copy.close();
            ASSERT_TRUE(testsupport::writeFile(destination + QStringLiteral("/pair/b"), "newer edit"));
            QFile newer(destination + QStringLiteral("/pair/b"));
            ASSERT_TRUE(newer.open(QIODevice::ReadWrite));
            ASSERT_TRUE(newer.setFileTime(QDateTime::currentDateTime().addDays(1), QFileDevice::FileModificationTime));
            newer.close();
        }
        // A two-way run refuses a side that is empty.
        ASSERT_TRUE(testsupport::writeFile(destination + QStringLiteral("/own"), "of the destination"));
        project->setDirection(c.direction);
        project->setOptionConsiderModDate(true);
        const bool hardLinks =
            ISynchronProcController::syncOptionsForProject(project.get(), false).contains(QStringLiteral("-H"));
        // One such name unchecked: it stays out of the analysis and of the run, and the clean-up of
        // the list keeps it while it is there.
        const QString skipped = fileNameFromBytes("skip\xfd");
        ASSERT_TRUE(writeByName(source + QLatin1Char('/') + skipped, "left out"));
        project->setExcludePathList({});
        show();
        ASSERT_NE(at(skipped), nullptr);
        controller->setObjectValueForTableColumnByItem(false, IAnalyzeController::kColumnIncluded, at(skipped));
        EXPECT_EQ(project->excludePathList(), QStringList{skipped});
        project->validateExcludePathList();
        EXPECT_EQ(project->excludePathList(), QStringList{skipped});

        EXPECT_EQ(analyze(), quint64(wesClear)) << pane.infos.join('|').toStdString();
        // Every name is in the tree as the folder spells it.
        EXPECT_NE(at(badFile), nullptr);
        EXPECT_NE(at(badFolder + QStringLiteral("/f")), nullptr);
        EXPECT_NE(at(QStringLiteral("x => y")), nullptr);
        EXPECT_EQ(at(QStringLiteral("x")), nullptr);
        realRun();
        const quint64 mark = c.sourceRight ? AF_COPY_TO_LEFT : AF_COPY_TO_RIGHT;
        const QSet<QString>& touched = changed[c.sourceRight ? 0 : 1];
        EXPECT_EQ(markedEntries(mark), touched);
        EXPECT_TRUE(touched.contains(badFile));
        EXPECT_TRUE(touched.contains(badFolder + QStringLiteral("/f")));
        EXPECT_TRUE(touched.contains(QStringLiteral("x => y")));
        EXPECT_FALSE(touched.contains(skipped));
        EXPECT_FALSE(at(skipped)->isFlagOn(AF_RESULT_MASK));
        if (hardLinks) {
            for (const char* name : {"pair/a", "pair/b"})
                if (!c.destinationHoldsPair || QByteArray(name) == "pair/b") {
                    EXPECT_TRUE(touched.contains(QString::fromLatin1(name))) << name;
                    ASSERT_NE(at(QString::fromLatin1(name)), nullptr) << name;
                    EXPECT_TRUE(at(QString::fromLatin1(name))->isFlagOn(mark)) << name;
                }
        }
        for (const QString& name : analyzetest::markedPaths(controller->treeRoot(), AF_RESULT_MASK))
            EXPECT_FALSE(name.contains(QStringLiteral(" => ")) && name != QStringLiteral("x => y")) << qPrintable(name);
    }
}

// Rights granted to the first privileged start and refused to every later one.
struct RightsForTheFirstStartOnly : QVAdminRights {
    int asked = 0;
    bool authorize() override { return ++asked == 1; }
    // This process is root in truth: the granted start runs as it is.
    bool applyTo(platform::ProcessRequest&) override { return asked == 1; }
    void release() override {}
};

// A user who is not root analyses a two-way project with administrator rights: the second pass's
// privileged start is refused, and the pass runs with the user's own rights through the task runner;
// its marks are what the run then does.
TEST_F(AnalyzeProcTest, ASecondPassWhoseRightsAreRefusedRunsWithTheUsersOwn)
{
    testsupport::FakeSudo sudo(admintest::kGoodPassword);
    ASSERT_TRUE(sudo.isValid());
    IAuthorizer& authorizer = IAuthorizer::shared();
    RightsForTheFirstStartOnly rights;
    const auto restore = qScopeGuard([&authorizer] {
        QVAdminRights::setShared(nullptr);
        authorizer.setRootTest(nullptr);
        authorizer.clearAdminData();
    });
    authorizer.setRootTest([] { return false; });
    authorizer.setLoginPassword(IAuthorizer::loginName(), QString::fromUtf8(admintest::kGoodPassword));
    QVAdminRights::setShared(&rights);

    leftHas({"onlyleft", "both"});
    rightHas({"onlyright", "dir/r"});
    project->setDirection(kSyncDirectionBoth);
    project->setUseAdminPrivileges(true);
    EXPECT_EQ(analyze(), quint64(wesClear)) << pane.infos.join('|').toStdString()
                                            << routedTexts().join('\n').toStdString();
    // The first pass with the rights, the second asked for them and refused.
    EXPECT_EQ(rights.asked, 2);
    EXPECT_EQ(pane.infos.count(QStringLiteral("Analyze completed")), 1) << pane.infos.join('|').toStdString();
    EXPECT_TRUE(routedTexts().contains(QStringLiteral("The analysis goes on without administrator rights.")))
        << routedTexts().join('\n').toStdString();
    EXPECT_TRUE(project->isInState(kSyncOperationIdle));
    QVAdminRights::setShared(nullptr);
    project->setUseAdminPrivileges(false);
    realRun();
    EXPECT_EQ(markedEntries(AF_COPY_TO_LEFT), changed[0]);
    EXPECT_EQ(markedEntries(AF_COPY_TO_RIGHT), changed[1]);
    EXPECT_TRUE(changed[0].contains(QStringLiteral("dir/r")));

    // The task runner's tool fails: its exit tells, and the analysis fails.
    RightsForTheFirstStartOnly again;
    QVAdminRights::setShared(&again);
    project->setUseAdminPrivileges(true);
    run->setToolPath(QStringLiteral("/bin/false"));
    pane.infos.clear();
    EXPECT_NE(analyze(), quint64(wesClear));
    EXPECT_EQ(again.asked, 2);
    EXPECT_TRUE(pane.infos.contains(QStringLiteral("Analyze failed"))) << pane.infos.join('|').toStdString();
    EXPECT_FALSE(pane.infos.contains(QStringLiteral("Analyze completed")));
    EXPECT_TRUE(analyzetest::markedPaths(controller->treeRoot(), AF_RESULT_MASK).isEmpty());
}

TEST_F(AnalyzeProcTest, FailuresLeaveNoMarks)
{
    leftHas({"a/new", "b"});
    rightHas({"c"});
    const struct {
        const char* name;
        qint32 direction;
        std::function<void()> spoil;
    } cases[] = {
        {"the run tool cannot start", 0, [this] { run->setQVProcToolPath(QStringLiteral("/nonexistent/zi_duvi")); }},
        {"the second pass's rsync fails", 2, [this] { run->setToolPath(QStringLiteral("/bin/false")); }},
        {"the second pass's tool is missing", 2, [this] { run->setToolPath(QStringLiteral("/nonexistent/rsync3")); }},
    };
    const QString resources = testsupport::bundlePath() + QStringLiteral("/Contents/Resources");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run->setQVProcToolPath(resources + QStringLiteral("/zi_duvi"));
        run->setToolPath(resources + QStringLiteral("/rsync3"));
        project->setDirection(c.direction);
        c.spoil();
        pane.infos.clear();
        EXPECT_NE(analyze(), quint64(wesClear));
        EXPECT_TRUE(pane.infos.contains(QStringLiteral("Analyze failed"))) << pane.infos.join('|').toStdString();
        EXPECT_FALSE(pane.infos.contains(QStringLiteral("Analyze completed")));
        EXPECT_FALSE(controller->didShowArrowsAndColors());
        EXPECT_TRUE(analyzetest::markedPaths(controller->treeRoot(), AF_RESULT_MASK).isEmpty());
        EXPECT_TRUE(project->isInState(kSyncOperationIdle));
    }
}

TEST_F(AnalyzeProcTest, AStopEndsWithoutAResult)
{
    for (int i = 0; i < 200; ++i)
        leftHas({QStringLiteral("many/f%1").arg(i)});
    show();
    QSignalSpy finished(run.get(), &IAnalyzeProcController::analyzeFinished);
    ASSERT_TRUE(controller->analyzeCurrentSync());
    ASSERT_TRUE(run->isRunning());
    // The button again while it runs.
    EXPECT_TRUE(controller->analyzeCurrentSync());
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(finished.first().first().toULongLong() & wesTerminateByUser);
    EXPECT_FALSE(pane.infos.contains(QStringLiteral("Analyze failed"))) << pane.infos.join('|').toStdString();
    EXPECT_FALSE(pane.infos.contains(QStringLiteral("Analyze completed")));
    EXPECT_TRUE(analyzetest::markedPaths(controller->treeRoot(), AF_RESULT_MASK).isEmpty());
    EXPECT_TRUE(project->card()->isOnlyFlag(taskClear));
}

TEST_F(AnalyzeProcTest, ATreeReplacedDuringTheRunIsNotMarked)
{
    for (int i = 0; i < 200; ++i)
        leftHas({QStringLiteral("many/f%1").arg(i)});
    project->setDirection(kSyncDirectionBoth);
    show();
    QSignalSpy finished(run.get(), &IAnalyzeProcController::analyzeFinished);
    ASSERT_TRUE(controller->analyzeCurrentSync());
    // Another project became current: the run stops and the tree is made anew.
    controller->eventSyncParamsChanged(4);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_NE(finished.first().first().toULongLong(), quint64(wesClear));
    EXPECT_FALSE(pane.infos.contains(QStringLiteral("Analyze completed")));
    ASSERT_NE(controller->treeRoot(), nullptr);
    EXPECT_TRUE(analyzetest::markedPaths(controller->treeRoot(), AF_RESULT_MASK).isEmpty());
}

} // namespace
