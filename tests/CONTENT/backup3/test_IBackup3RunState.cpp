// Run state, main button, progress, status text and the messages a backup project routes.
#include "Backup3TestSupport.h"

#include "MessageOptions.h"
#include "QVLog.h"
#include "QVMessageTables.h"
#include "QVSharedCodes.h"

#include <gtest/gtest.h>

using namespace backup3test;

namespace {

// Keeps the arguments of each text line as they reach the pane, so a test can see what the project
// changed on the way. The sender is only compared, never called.
struct TextInfoPane : RecordingPane {
    struct Line {
        QString text;
        qint64 type;
        quint32 target;
        QObject* sender;
    };
    QList<Line> lines;
    void sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 target, QObject* sender) override
    {
        lines.append({text, type, target, sender});
    }
};

// Watches a project from two sides: the pane records state changes and text lines, while the
// message router catches what would go to the log.
class RunStateTest : public Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        // The router is set through a free function and its lambda writes into this fixture, so it
        // must not stay installed after the test.
        QVSetMessageRouter([this](const QString& text, qint64 options, QObject* sender) {
            routed.append({text, options, sender});
        });
        list = std::make_unique<IBackup3Container>();
        list->setInterfaceController(&pane);
    }
    void TearDown() override
    {
        // The list holds a pointer to the pane and goes first. The router is cleared after it,
        // since its lambda would otherwise point to a fixture that no longer exists.
        list.reset();
        QVSetMessageRouter(nullptr);
        Backup3Fixture::TearDown();
    }

    QList<RoutedLine> routed;
    TextInfoPane pane;
    std::unique_ptr<IBackup3Container> list;
};

} // namespace

TEST_F(RunStateTest, SetInStateReportsOneChangePairPerChange)
{
    IBackup3* p = list->createNewBackup3("Docs");
    // Creating the project may have reported changes already; the counts below start from zero.
    pane.statusChanges.clear();
    p->setInState(kB3OperationQueued);
    EXPECT_TRUE(p->isInProcess());
    EXPECT_EQ(p->mainButtonState(), kB3ButtonRunning);
    // One change of state gives two reports, and the button is the last of them. Setting the same
    // state again adds none, and going back to idle brings the total to 4.
    EXPECT_EQ(pane.statusChanges.size(), 2);
    EXPECT_EQ(p->lastStateChange(), kB3StateChangeButton);
    p->setInState(kB3OperationQueued);
    EXPECT_EQ(pane.statusChanges.size(), 2);

    // Back to idle: the button shows ready even without sources, until it is asked again.
    p->setInState(kB3OperationIdle);
    EXPECT_FALSE(p->isInProcess());
    EXPECT_EQ(pane.statusChanges.size(), 4);
    EXPECT_EQ(p->mainButtonState(), kB3ButtonNotReady);
    // A source is what the button was waiting for: the next query gives ready without any change
    // of state.
    p->addSrcLocation(locationAt(workspace()));
    EXPECT_EQ(p->mainButtonState(), kB3ButtonReady);
}

TEST_F(RunStateTest, SetInProcessOperation)
{
    IBackup3* p = list->createNewBackup3("Docs");
    p->addSrcLocation(locationAt(workspace()));
    pane.statusChanges.clear();
    p->setInProcessOperation(true, kB3OperationRunning);
    EXPECT_EQ(p->currentOperation(), kB3OperationRunning);
    EXPECT_EQ(p->mainButtonState(), kB3ButtonRunning);
    // How many reports a start makes is left open. The number is remembered only to show that
    // repeating the same call adds none.
    const qsizetype reports = pane.statusChanges.size();
    EXPECT_GE(reports, 1);
    p->setInProcessOperation(true, kB3OperationRunning);
    EXPECT_EQ(pane.statusChanges.size(), reports);
    // Gives the stop something to reset: ending the operation must take the indicator from 50 back
    // to 0.
    p->setIndicatorPosition(50);
    p->setInProcessOperation(false, kB3OperationIdle);
    EXPECT_EQ(p->indicatorPosition(), 0);
    EXPECT_EQ(p->mainButtonState(), kB3ButtonReady);
}

TEST_F(RunStateTest, ProgressMovesOnlyForward)
{
    // A lower second value is ignored, so 40 then 30 stays 40. Values outside 0 to 100 are kept as
    // they are, 120 for instance, but the global position then reports -1.
    const struct {
        double first;
        double second;
        double kept;
        double global;
    } cases[] = {
        {40, 30, 40, 40},
        {0, 30, 30, 30},
        {10, 120, 120, -1},
        {-5, -10, -5, -1},
    };
    for (const auto& c : cases) {
        // A new project for each case, because a position left by the case before would block
        // lower values.
        IBackup3 p;
        p.setIndicatorPosition(c.first);
        p.setIndicatorPosition(c.second);
        EXPECT_EQ(p.indicatorPosition(), c.kept) << c.first << " " << c.second;
        EXPECT_EQ(p.indicatorPositionForGlobal(), c.global) << c.first << " " << c.second;
    }
    IBackup3 p;
    p.setIndicatorPosition(40);
    // The way back to the start: after 40, an ordinary call with a lower value would be ignored.
    p.setIndicatorPositionInZero();
    EXPECT_EQ(p.indicatorPosition(), 0);
    EXPECT_EQ(p.lastStateChange(), kB3StateChangeProgress);
}

TEST_F(RunStateTest, StatusTextKeepsAtMost2046BytesOfWholeCharacters)
{
    IBackup3 p;
    p.setUTF8StatusString(QByteArray(3000, 'x'));
    EXPECT_EQ(p.lastStatusString().toUtf8().size(), 2046);
    // One ASCII byte and then two-byte characters: the cut would split the last one.
    QByteArray mixed = "a" + QString(1500, QChar(0xE9)).toUtf8();
    p.setUTF8StatusString(mixed);
    EXPECT_EQ(p.lastStatusString().toUtf8().size(), 2045);
    EXPECT_FALSE(p.lastStatusString().contains(QChar::ReplacementCharacter));
    // An empty text replaces the old one instead of being ignored.
    p.setUTF8StatusString(QByteArray());
    EXPECT_EQ(p.lastStatusString(), "");
}

TEST_F(RunStateTest, StatusTextOfAProjectThatIsNotSelectedIsNotReported)
{
    IBackup3* selected = list->createNewBackup3("A");
    IBackup3* other = list->createNewBackup3("B");
    // Selects explicitly, so the test does not depend on which project is current after two were
    // created.
    list->setCurrentBackup3ByIndex(list->indexOfBackup3(selected));
    ASSERT_TRUE(selected->isSelected());
    ASSERT_FALSE(other->isSelected());
    pane.statusChanges.clear();
    other->setLastStatusString("quiet");
    EXPECT_EQ(other->lastStatusString(), "quiet");
    // The text itself is stored in both projects; only the report to the pane depends on the
    // selection.
    EXPECT_TRUE(pane.statusChanges.isEmpty());
    selected->setLastStatusString("heard");
    EXPECT_EQ(pane.statusChanges, QList<IBackup3*>{selected});
    EXPECT_EQ(selected->lastStateChange(), kB3StateChangeProgress);
}

TEST_F(RunStateTest, MessageSinkRoutesByOptions)
{
    // Status and log are independent: moStatus sets the status text, the log options route the
    // message, and both together do both. Without an option for the kind of text, the status
    // becomes empty. Progress lines with "to-check=" or "to-chk=", in capitals or not, are dropped
    // whatever the options say.
    const struct {
        const char* text;
        qint64 options;
        bool routed;
        const char* status;  // the status text afterwards ("old" when unchanged)
    } cases[] = {
        {"Copying", moTextObject | moStatus, false, "Copying"},
        {"Copying", moTextObject | moLogWindow, true, "old"},
        {"Copying", moTextObject | moFullLog | moTime, true, "old"},
        {"Copying", moTextObject | moStatus | moLogWindow | moRedrawNow, true, "Copying"},
        {"Copying", moUTF8Text | moStatus, false, "Copying"},
        {"Copying", moStatus, false, ""},
        {"x TO-CHECK=3/10", moTextObject | moStatus | moLogWindow, false, "old"},
        {"  1,024 100%  to-chk=5/9)", moTextObject | moFullLog, false, "old"},
        {"Done", moTextObject | moBanner, false, "old"},
    };
    for (const auto& c : cases) {
        IBackup3* p = list->createNewBackup3("P");
        p->setUTF8StatusString("old");
        routed.clear();
        p->processMessageOptionsSender(c.text, c.options, list.get());
        // Has to stop the test on a mismatch, since first() on an empty list is not allowed.
        ASSERT_EQ(routed.size(), c.routed ? 1 : 0) << c.text << " " << c.options;
        if (c.routed) {
            EXPECT_EQ(routed.first().text, c.text);
            EXPECT_EQ(routed.first().options, c.options);
            // The list was passed as the sender, yet the routed message carries the project.
            EXPECT_EQ(routed.first().sender, p);
        }
        EXPECT_EQ(p->lastStatusString(), c.status) << c.text << " " << c.options;
    }
}

TEST_F(RunStateTest, WorkMessagesAndStartLinesUseTheirOptions)
{
    IBackup3* p = list->createNewBackup3("Docs");
    p->addSrcLocation(locationAt(workspace()));
    p->workMessageStrInfo(bwmDestVolumeNotActive, "Backup Disk");
    p->workMessageStrInfo(bwmDestFolderNotChosen, QString());
    // The first text goes into the parentheses and the second into the quotes, so swapping the
    // arguments would still give a plausible but wrong message.
    p->workMessage2StrInfoStrInfo2(bwmTemporaryFolderNotRenamed, "QV3ProcessTemporaryFolder", "b3_x");
    ASSERT_EQ(routed.size(), 3);
    EXPECT_EQ(routed[0].text, "Destination volume \"Backup Disk\" is not active");
    EXPECT_EQ(routed[1].text, "Destination folder has not been chosen");
    EXPECT_EQ(routed[2].text, "Temporary folder (QV3ProcessTemporaryFolder) can not be renamed to \"b3_x\"");
    for (const RoutedLine& line : routed) {
        EXPECT_EQ(line.options, kOptRunLogWindow);
        EXPECT_EQ(line.sender, p);
    }

    const struct {
        bool bySchedule;
        const char* first;
    } cases[] = {{false, "Started by user"}, {true, "Started by scheduler"}};
    for (const auto& c : cases) {
        routed.clear();
        p->setProcessingBySchedule(c.bySchedule);
        p->printStartStatisticToLog();
        // One line for the start, one for the single source and one for the destination; another
        // source would change this count.
        ASSERT_EQ(routed.size(), 3);
        EXPECT_EQ(routed[0].text, c.first);
        const QString sourceName = QFileInfo(workspace()).fileName();
        EXPECT_TRUE(routed[1].text.startsWith("Source \"" + sourceName + "\" Info: ")) << routed[1].text.toStdString();
        EXPECT_TRUE(routed[2].text.startsWith("Destination Volume Info: ")) << routed[2].text.toStdString();
        for (const RoutedLine& line : routed)
            EXPECT_EQ(line.options, kOptRunFullLogNow);
    }
    // The target type shows up at the beginning of the destination line, while the number of lines
    // stays the same.
    p->setBackupTargetType(kB3TargetDiskImage);
    routed.clear();
    p->printStartStatisticToLog();
    ASSERT_EQ(routed.size(), 3);
    EXPECT_TRUE(routed[2].text.startsWith("Destination Volume Info: Disk Image; "));
}

TEST_F(RunStateTest, SendTextInfoStoresTheStatusOnlyForTheStatusTarget)
{
    IBackup3* p = list->createNewBackup3("Docs");
    p->setUTF8StatusString("old");
    p->sendTextInfoTypeTargetSender("log only", 1, tpLog, nullptr);
    EXPECT_EQ(p->lastStatusString(), "old");
    p->sendTextInfoTypeTargetSender("status", 1, tpStatus | tpLog | tpShowNow, nullptr);
    EXPECT_EQ(p->lastStatusString(), "status");
    // Both texts reach the pane, whether or not they became the status.
    ASSERT_EQ(pane.lines.size(), 2);
    // The project passes the target on without tpShowNow, and puts itself in as the sender where
    // the caller gave nullptr.
    EXPECT_EQ(pane.lines[1].target, quint32(tpStatus | tpLog));
    EXPECT_EQ(pane.lines[1].sender, p);
    EXPECT_EQ(pane.lines[1].type, 1);
}

TEST_F(RunStateTest, OutsideChangeRecomputesTheButtonUnlessRunning)
{
    IBackup3* p = list->createNewBackup3("Docs");
    // Running through queued and idle leaves the button as a finished run does, and without a
    // source it has to come out as not ready.
    p->setInState(kB3OperationQueued);
    p->setInState(kB3OperationIdle);
    pane.statusChanges.clear();
    p->registerExternalChange(kB3StateChangeOutside);
    EXPECT_EQ(p->lastStateChange(), kB3StateChangeOutside);
    // A change from outside makes a single report, not the pair that a change of state makes.
    EXPECT_EQ(pane.statusChanges.size(), 1);
    EXPECT_EQ(p->mainButtonState(), kB3ButtonNotReady);
}
