// The backup pane's headless core: the message hub and its lines, the controls it keeps in step with
// the current project, the project actions, and the questions it answers for the run engine.
#include "FakeBackup3PaneView.h"

#include "ByteNamedPaths.h"
#include "CBFileNameCodec.h"
#include "ILocation.h"

#include "IBackup3Controller.h"
#include "MessageOptions.h"
#include "QVLog.h"
#include "QVSharedCodes.h"


#include <QFile>
#include <QTemporaryDir>

using namespace backup3test;

namespace {

// Captures what the message hub sends to the log window, the full log and the notifications, so
// that tests can compare exact lines. The status line needs no sink, since the pane returns it
// itself.
class PaneController : public PaneFixture {
protected:
    // The base SetUp has to run first because the sinks are installed on the pane it provides.
    void SetUp() override
    {
        PaneFixture::SetUp();
        pane->setLogWindowSink([this](const QString& text) { logWindow << text; });
        pane->setFullLogSink([this](const QByteArray& line) { fullLog << QString::fromUtf8(line); });
        // Title and text are joined by a bar so that one string holds both, as in "New
        // message|Hi".
        pane->setNotificationSink([this](const QString& title, const QString& text) {
            notifications << title + QLatin1Char('|') + text;
        });
    }

    QStringList projectNames() const
    {
        QStringList names;
        for (const auto& project : list->backupList())
            names << project->name();
        return names;
    }
    // Reads the fixture's clock and uses the application's own formatter, so the date at the start
    // of a log line can be predicted exactly.
    QString dateText() const { return ICommon::generalStringFromDateTime(clock.now()); }

    QStringList logWindow;
    QStringList fullLog;
    QStringList notifications;
};

TEST_F(PaneController, NewProjectsAreNamedUntitledThenNumbered)
{
    pane->actAddProject();
    pane->actAddProject();
    pane->actAddProject();
    EXPECT_EQ(projectNames(), (QStringList{QStringLiteral("Untitled"), QStringLiteral("Untitled1"),
                                           QStringLiteral("Untitled2")}));
    // Each new project opens its properties.
    EXPECT_EQ(view.propertiesOpened.size(), 3);

    // A name that is taken gets a number; a cancelled name dialog creates nothing.
    view.inputAnswer = [](const QString&) { return QStringLiteral("Untitled"); };
    // "Untitled", "Untitled1" and "Untitled2" exist by now, so the first free number is 3.
    pane->actAddProject();
    EXPECT_EQ(projectNames().last(), QStringLiteral("Untitled3"));
    view.inputAnswer = [](const QString&) { return QString(); };
    // The count is taken before the cancelled dialog: the list is reloaded even when no project is
    // created. How many reloads that takes is left open.
    const int reloads = view.projectListReloads;
    pane->actAddProject();
    EXPECT_EQ(projectNames().size(), 4);
    EXPECT_GT(view.projectListReloads, reloads);
}

// Duplicate Project keeps every source by its bytes, those whose names are not UTF-8 too, and so
// does the saved list.
TEST_F(PaneController, DuplicateProjectKeepsSourcesWhoseNamesAreNotUtf8)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray root = QFile::encodeName(folder.path());
    // A lone 0xE9 before a dot is not valid UTF-8, and 0xFE never occurs in it; the plain path is
    // the control. A hex escape takes in all hex digits that follow it, so the next character must
    // not be one. Here a dot and a space end the two escapes.
    const QList<QByteArray> paths{root + "/caf\xe9.txt", root + "/odd\xfe folder", root + "/plain"};
    testsupport::ByteNamedPaths made;
    ASSERT_TRUE(made.file(paths.at(0)));
    ASSERT_TRUE(made.folder(paths.at(1)));
    ASSERT_TRUE(made.folder(paths.at(2)));
    pane->actAddProject();
    IBackup3* project = list->currentBackup3();
    ASSERT_TRUE(project);
    QStringList sources;
    for (const QByteArray& path : paths)
        sources << fileNameFromBytes(path);
    pane->addFilesToContent(sources);
    // Turns each source back into its bytes, in order, so the comparison is with what is on disk
    // and not with the string form the pane was given.
    const auto bytesOf = [](const IBackup3& p) {
        QList<QByteArray> kept;
        for (const ILocationPtr& location : p.srcLocations())
            kept << fileNameToBytes(location->getUnverifiedFullPath());
        return kept;
    };
    // Checked before duplicating, so that a loss while adding the files is not mistaken for a loss
    // in the copy.
    ASSERT_EQ(bytesOf(*project), paths);

    pane->actDuplicateProject();
    IBackup3* copy = list->currentBackup3();
    ASSERT_TRUE(copy);
    // The duplicate has become the current project. Without this check the byte comparison could
    // pass on the original.
    ASSERT_NE(copy, project);
    EXPECT_EQ(bytesOf(*copy), paths);

    ASSERT_TRUE(list->save());
    // A second container reads the saved file, so the sources have to survive being written and
    // read and not just being copied in memory.
    IBackup3Container again;
    again.reInit();
    IBackup3* stored = nullptr;
    // The copy is looked up by name, which works because a duplicate gets a name of its own.
    for (qint64 i = 0; i < again.countOfBackups3(); ++i)
        if (again.backup3ByIndex(i)->name() == copy->name())
            stored = again.backup3ByIndex(i);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(bytesOf(*stored), paths);
}

TEST_F(PaneController, WithoutAWindowNoProjectIsMadeAndNoneIsRemoved)
{
    // Without a view nobody can answer the name dialog or confirm a deletion, so both actions must
    // leave the list unchanged.
    pane->setView(nullptr);
    pane->actAddProject();
    EXPECT_TRUE(projectNames().isEmpty());
    // Created on the list directly, because the pane's own action does nothing without a view.
    list->createNewBackup3(QStringLiteral("Kept"));
    pane->actDeleteCurrentProject();
    EXPECT_EQ(projectNames(), QStringList{QStringLiteral("Kept")});
}

TEST_F(PaneController, ADropOntoARowIsRefusedAndADropBetweenRowsMovesTheProject)
{
    EXPECT_FALSE(IBackup3Controller::validateDrop(IBackup3Controller::DropOperation::On));
    EXPECT_TRUE(IBackup3Controller::validateDrop(IBackup3Controller::DropOperation::Above));
    for (const char* name : {"A", "B", "C"})
        list->createNewBackup3(QString::fromLatin1(name));
    // The target is a gap between rows, counted before the row is taken out: dropping row 0 at 3
    // puts A behind C. A drop that carries no rows is refused.
    EXPECT_TRUE(pane->acceptDrop({0}, 3));
    EXPECT_EQ(projectNames(), (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));
    EXPECT_FALSE(pane->acceptDrop({}, 1));
}

TEST_F(PaneController, RowsShowTheRunMarksAndTheLastRun)
{
    IBackup3* project = list->createNewBackup3(QStringLiteral("Docs"));
    EXPECT_EQ(pane->rowData(0).status, QStringLiteral("Never done"));
    // Running on mount is enough to show the scheduled mark; no other schedule is set here.
    project->setProcessOnMount(true);
    EXPECT_TRUE(pane->rowData(0).scheduled);
    // A queued project counts as in process too, so a row can carry both marks.
    project->setInProcessOperation(true, kB3OperationQueued);
    EXPECT_TRUE(pane->rowData(0).inProcess);
    EXPECT_TRUE(pane->rowData(0).inQueue);
    EXPECT_EQ(pane->toolTipForRow(0), QStringLiteral("Project: Docs"));
    // The action takes no project and works on the current one, which is "Docs" because creating a
    // project selects it.
    pane->actSetProjectColorLabel(5);
    EXPECT_EQ(project->color(), QColor(84, 168, 255));
}

TEST_F(PaneController, ARowCarriesTheProgressOfItsCopyingRunOnly)
{
    IBackup3* project = list->createNewBackup3(QStringLiteral("Docs"));
    struct Case {
        const char* what;
        qint64 operation; // -1: not in process
        double position;
        double shown;
    };
    // The position is stored in each state but shown only while copying: 40 in the queue shows 0.
    // Values past the end are cut, so 130 shows 100.
    const Case cases[] = {
        {"idle", -1, 0, 0},
        {"copying", kB3OperationRunning, 37.5, 37.5},
        {"waiting in the queue", kB3OperationQueued, 40, 0},
        {"past the end", kB3OperationRunning, 130, 100},
    };
    // One project goes through all the cases, so each round sets both the state and the position
    // instead of relying on what the last one left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.operation < 0)
            project->setInState(kB3OperationIdle);
        else
            project->setInProcessOperation(true, c.operation);
        project->setIndicatorPosition(c.position);
        EXPECT_DOUBLE_EQ(pane->rowData(0).progress, c.shown);
    }
}

TEST_F(PaneController, TheHubWritesTheLinesOfTheLogWindowAndTheFullLog)
{
    IBackup3* project = list->createNewBackup3(QStringLiteral("Docs"));
    // The code string belongs to the full log alone: the expected log window lines do not contain
    // it, even where the project is the sender.
    project->setProcessingCodeString(QStringLiteral("( 7 ) "));
    const QString date = dateText();
    // The two logs follow different rules. The log window is written only with tpLog, and shows
    // the date only with tpTime. The full log carries the date without tpTime too, and gets lines
    // that have no tpLog. There tpUtilOriginal puts a tab in place of the date, and
    // tpProcCodeString leaves out the project name but keeps the code. Without a project both name
    // and code are empty, which leaves four spaces between date and text.
    const struct {
        const char* name;
        bool fromProject;
        qint64 type;
        quint32 target;
        QString text;
        QStringList logWindow;
        QStringList fullLog;
    } cases[] = {
        {"type 0 with the log only: one empty line each", true, 0, tpLog, QStringLiteral("x"), {QStringLiteral("\n")},
         {QStringLiteral("\n")}},
        {"no project, log with time", false, 1, tpLog | tpTime, QStringLiteral("Hello"),
         {date + QStringLiteral("   -- Hello\n")}, {date + QStringLiteral("    Hello\n")}},
        {"project, log without time", true, 1, tpLog, QStringLiteral("Run"), {QStringLiteral("\"Docs\" -- Run\n")},
         {date + QStringLiteral("  \"Docs\" ( 7 )  Run\n")}},
        {"original and code: tab, no date, no name", true, 1, tpUtilOriginal | tpProcCodeString, QStringLiteral("T"),
         {}, {QStringLiteral("\t ( 7 )  T\n")}},
        {"original without code", true, 1, tpUtilOriginal, QStringLiteral("T"), {},
         {QStringLiteral("\t ( 7 )  \"Docs\" T\n")}},
        {"code without original", true, 1, tpProcCodeString, QStringLiteral("T"), {},
         {date + QStringLiteral("  ( 7 )  T\n")}},
        {"a text with its line feed gets no second one", false, 1, tpLog, QStringLiteral("Done\n"),
         {QStringLiteral(" -- Done\n")}, {date + QStringLiteral("    Done\n")}},
        {"type 5 never reaches the full log", true, 5, tpLog, QStringLiteral("file"),
         {QStringLiteral("\"Docs\" -- file\n")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sinks only append, so both lists are emptied before each case.
        logWindow.clear();
        fullLog.clear();
        pane->sendTextInfoTypeTargetSender(c.text, c.type, c.target, c.fromProject ? project : nullptr);
        EXPECT_EQ(logWindow, c.logWindow);
        EXPECT_EQ(fullLog, c.fullLog);
    }
}

TEST_F(PaneController, StatusLinesNotificationsAndTheMuteFlag)
{
    IBackup3* selected = list->createNewBackup3(QStringLiteral("Docs"));
    ASSERT_TRUE(selected->isSelected());

    // Type 0 with the status: the status line, no full log.
    pane->sendTextInfoTypeTargetSender(QStringLiteral("Counting."), 0, tpStatus, selected);
    // The single full stop at the end is dropped for the status line, while the three dots of
    // "Copying..." below are kept.
    EXPECT_EQ(pane->statusLine(), QStringLiteral("Counting"));
    EXPECT_TRUE(fullLog.isEmpty());
    pane->sendTextInfoTypeTargetSender(QStringLiteral("Copying..."), 1, tpStatus, nullptr);
    EXPECT_EQ(pane->statusLine(), QStringLiteral("Copying..."));

    // The sender decides the title: without one it is "New message", with one it names the
    // project.
    pane->sendTextInfoTypeTargetSender(QStringLiteral("Hi"), 1, tpMessage, nullptr);
    pane->sendTextInfoTypeTargetSender(QStringLiteral("Done"), 1, tpMessage, selected);
    EXPECT_EQ(notifications, (QStringList{QStringLiteral("New message|Hi"), QStringLiteral("Project \"Docs\"|Done")}));

    // The lines of the removal of old versions reach the log window and the full log.
    logWindow.clear();
    fullLog.clear();
    // Sent through the list, which passes it on to the pane. Although both tpLog and tpFullLog are
    // set, the full log must get the line once, not twice.
    list->sendTextInfoTypeTargetSender(QStringLiteral("Removing old version b3_x"), 1, tpLog | tpFullLog, nullptr);
    EXPECT_EQ(logWindow, QStringList{QStringLiteral(" -- Removing old version b3_x\n")});
    EXPECT_EQ(fullLog.size(), 1);

    // Muted: nothing at all, and only a selection change still refreshes the pane.
    logWindow.clear();
    // The flag is set on the list and read back through the pane, so muting one mutes the other.
    list->setNoSendTextInfo(true);
    EXPECT_TRUE(pane->isNoSendTextInfo());
    pane->sendTextInfoTypeTargetSender(QStringLiteral("Muted"), 1, tpLog | tpStatus | tpMessage, selected);
    EXPECT_TRUE(logWindow.isEmpty());
    // Still the two notifications from before the pane was muted.
    EXPECT_EQ(notifications.size(), 2);
    const int reloads = view.fileListReloads;
    // Clearing and setting the flag gives the list a selection change to report, while the same
    // project ends up selected.
    selected->setSelected(false);
    selected->setSelected(true);
    list->eventChangedProjectStatus(selected);
    EXPECT_GT(view.fileListReloads, reloads);
    list->setNoSendTextInfo(false);
    EXPECT_FALSE(pane->isNoSendTextInfo());
}

TEST_F(PaneController, AStatusThatAsksForARedrawShowsAtOnceForTheSelectedProjectOnly)
{
    IBackup3* first = list->createNewBackup3(QStringLiteral("First"));
    IBackup3* second = list->createNewBackup3(QStringLiteral("Second"));
    // The project created last is the selected one, and the checks below depend on that.
    ASSERT_TRUE(second->isSelected());
    ASSERT_FALSE(first->isSelected());
    // The router is replaced by one that does nothing, so the status texts checked below do not
    // depend on it. It is process-wide and is reset with nullptr at the end.
    QVSetMessageRouter([](const QString&, qint64, QObject*) {});
    second->processMessageOptionsSender(QStringLiteral("Copying files"), kOptStatusNow, second);
    EXPECT_EQ(pane->statusLine(), QStringLiteral("Copying files"));
    // The text goes to a project that is not selected, so the line must keep the text of the
    // second one.
    first->processMessageOptionsSender(QStringLiteral("Elsewhere"), kOptStatusNow, first);
    EXPECT_EQ(pane->statusLine(), QStringLiteral("Copying files"));
    // Without the redraw bit the text is stored and shows with the next refresh.
    second->processMessageOptionsSender(QStringLiteral("Stored"), moTextObject | moStatus, second);
    EXPECT_EQ(pane->statusLine(), QStringLiteral("Copying files"));
    // This is the refresh that brings the stored text to the line.
    pane->validateStatusString();
    EXPECT_EQ(pane->statusLine(), QStringLiteral("Stored"));
    // The run engine's progress drawn at once moves the indicator.
    second->setInState(kB3OperationRunning);
    // The second argument asks for drawing at once, so state and position reach the pane with no
    // validate call in between.
    second->setIndicatorPositionShowNow(42, true);
    EXPECT_EQ(pane->indicatorState(), kB3ButtonRunning);
    EXPECT_EQ(pane->indicatorProgress(), 42);
    QVSetMessageRouter(nullptr);
}

TEST_F(PaneController, AWaitNoticeHoldsTheStatusLineUntilTheWaitIsOver)
{
    IBackup3* project = list->createNewBackup3(QStringLiteral("Docs"));
    QVSetMessageRouter([](const QString&, qint64, QObject*) {});
    // Gives the status line a text of its own first, so there is something to come back to when
    // the wait ends.
    project->processMessageOptionsSender(QStringLiteral("Restoring has started"), kOptStatusNow, project);
    pane->showWaitNotice(QStringLiteral("Waiting for the disk image tool: detaching \"Docs\"..."));
    EXPECT_EQ(pane->statusLine(), QStringLiteral("Waiting for the disk image tool: detaching \"Docs\"..."));
    // The view must have been handed the notice at once, not only the pane's own copy of the line.
    EXPECT_EQ(view.statusLines.last(), pane->statusLine());
    // An empty notice ends the wait and brings back the project's status instead of a blank line.
    pane->showWaitNotice(QString());
    EXPECT_EQ(pane->statusLine(), QStringLiteral("Restoring has started"));
    QVSetMessageRouter(nullptr);
}

TEST_F(PaneController, AnExternalRestoreStatusGoesToItsWindowNotToTheStatusLine)
{
    list->createNewBackup3(QStringLiteral("Docs"));
    IBackup3 external;
    external.setName(QStringLiteral("Temporary project"));
    // This flag, on a project that is not in the list, sends its status to the restore window.
    external.setExternalRestoreFlag();
    // A known text on the line makes it visible that the external status has not replaced it.
    pane->setStringToStatus(QStringLiteral("Ready"));
    pane->sendTextInfoTypeTargetSender(QStringLiteral("file.txt"), 5, tpStatus, &external);
    EXPECT_EQ(pane->externalRestoreWindow().status, QStringLiteral("file.txt"));
    EXPECT_EQ(pane->statusLine(), QStringLiteral("Ready"));
}

TEST_F(PaneController, ControlsFollowTheList)
{
    pane->eventProjectListChanged();
    pane->validateButtons();
    // With no project the button set must equal a default-constructed one.
    EXPECT_EQ(pane->buttons(), IBackup3PaneButtons{});
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("Backup: No Projects"));
    QString hint;
    // Content counts as empty both with no project and with a project that has no sources. Only
    // the second case, below, gives a hint on what to do.
    EXPECT_TRUE(pane->isEmptyContentAndString(&hint));
    EXPECT_TRUE(hint.isEmpty());

    IBackup3* project = list->createNewBackup3(QStringLiteral("Docs"));
    pane->eventProjectChanged();
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("Backup: Docs"));
    EXPECT_TRUE(pane->buttons().projectProperty);
    // Nothing has been backed up yet, so there is no version to restore. Setting a last process
    // folder below is what turns the button on.
    EXPECT_FALSE(pane->buttons().projectRestore);
    EXPECT_TRUE(pane->isEmptyContentAndString(&hint));
    EXPECT_TRUE(hint.startsWith(QStringLiteral("Add files and folders")));

    // A last version in a disk image whose object is missing keeps restore off.
    project->setLastProcessFolder(QStringLiteral("b3_2026-03-04_10-00-00"));
    pane->validateButtons();
    EXPECT_TRUE(pane->buttons().projectRestore);
    // The last version is still set at this point, so only the change of target and the missing
    // image object can turn restore off.
    project->setBackupTargetType(kB3TargetDiskImage);
    project->setBDI(nullptr);
    pane->validateButtons();
    EXPECT_FALSE(pane->buttons().projectRestore);

    // A running project frees nothing.
    project->setInProcessOperation(true, kB3OperationRunning);
    // The buttons are worked out only when asked, so the new state shows after this call.
    pane->validateButtons();
    EXPECT_FALSE(pane->buttons().deleteProject);
}

TEST_F(PaneController, TheSchedulerButtonNamesTheResumeDate)
{
    const QDateTime resume(QDate(2026, 3, 5), QTime(8, 0));
    qint32 bits = 1;
    // Both sources read the locals by reference, so changing bits changes what the pane sees at
    // its next validate call.
    pane->setAgentStateSource([&] { return bits; }, [&] { return resume; });
    pane->validateScheduleSuspenderControls();
    EXPECT_EQ(pane->scheduleSuspenderToolTip(), QStringLiteral("Suspend scheduler"));
    bits = 0;
    pane->validateScheduleSuspenderControls();
    EXPECT_EQ(pane->scheduleSuspenderToolTip(), QStringLiteral("Resume scheduler"));
    bits = 3;
    pane->validateScheduleSuspenderControls();
    // The expected date goes through the application's formatter, so the check does not depend on
    // the locale of the machine.
    EXPECT_TRUE(pane->scheduleSuspenderToolTip().contains(ICommon::localShortlStringFromDateTime(resume)))
        << pane->scheduleSuspenderToolTip().toStdString();
}

TEST_F(PaneController, TheStartButtonStartsAndStopsAndAsksForTheRunComment)
{
    QTemporaryDir folder;
    IBackup3* project = list->createNewBackup3(QStringLiteral("Docs"));
    project->addSrcLocation(locationAt(folder.path()));
    // This setting makes the start ask for a comment. The answer has to be stored in the project
    // by the time the engine has been started.
    project->setNeedProcessComment(true);
    view.comment = QStringLiteral("before the move");
    pane->validateProcessIndicator();
    ASSERT_EQ(pane->indicatorState(), kB3ButtonReady);
    pane->mainButtonClickedOn();
    ASSERT_EQ(engine.starts.size(), 1);
    EXPECT_EQ(view.commentAsked, 1);
    EXPECT_EQ(project->processComment(), QStringLiteral("before the move"));

    // The engine is a fake and does not change the project, so the running state is set by hand.
    // The indicator is refreshed before the click because the same button then has to stop the
    // run.
    project->setMainButtonState(kB3ButtonRunning);
    pane->validateProcessIndicator();
    pane->mainButtonClickedOn();
    EXPECT_EQ(engine.stops, 1);
}

TEST_F(PaneController, TheDestinationChooserSetsUpAnExistingFolderOnly)
{
    QTemporaryDir folder;
    ILocationPtr location = ILocation::create();
    // No answer has been queued, which the chooser takes as a cancelled panel.
    EXPECT_FALSE(pane->chooseDestPathByUser(location)); // cancelled
    // A path the user did choose is still refused when no folder exists there.
    view.pathAnswers << QStringList{folder.filePath(QStringLiteral("missing"))};
    EXPECT_FALSE(pane->chooseDestPathByUser(location));
    view.pathAnswers << QStringList{folder.path()};
    EXPECT_TRUE(pane->chooseDestPathByUser(location));
    EXPECT_EQ(location->getUnverifiedFullPath(), folder.path());
    EXPECT_EQ(view.panels.last().prompt, QStringLiteral("Choose backup destination: a folder to save your backup to"));

    // The run engine asks the same chooser and the wait dialog through the pane.
    IBackup3RunPrompter& prompter = *pane;
    // The same pane is used here through the interface the run engine knows. It passes on the
    // view's answer, false until the test sets it to true.
    EXPECT_FALSE(prompter.waitForDestination(nullptr));
    view.waitAnswer = true;
    EXPECT_TRUE(prompter.waitForDestination(nullptr));
}

TEST_F(PaneController, TheExternalRestoreValidatorWantsOneFolderWithAnInfoFile)
{
    QTemporaryDir a;
    QTemporaryDir b;
    // An empty file is enough, so the check accepts the folder by the name of the info file and
    // not by its content.
    QFile info(a.filePath(QStringLiteral("qv3info.plist")));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.close();
    // A null string means the selection is accepted; otherwise the result is not null. The last
    // check shows that a second folder spoils the choice even though the first one is valid alone.
    EXPECT_TRUE(IBackup3Controller::validatorRestoreExternalSelect({a.path()}).isNull());
    EXPECT_FALSE(IBackup3Controller::validatorRestoreExternalSelect({b.path()}).isNull());
    EXPECT_FALSE(IBackup3Controller::validatorRestoreExternalSelect({a.path(), b.path()}).isNull());
}

TEST_F(PaneController, TheDiskImageSizeDialogKeepsItsBounds)
{
    // Both bounds belong to the range: 0.1 and 1000000 pass, while 0.05 and 1000001 fall just
    // outside.
    EXPECT_TRUE(IBackup3Controller::isDICustomSizeAcceptable(0.1));
    EXPECT_TRUE(IBackup3Controller::isDICustomSizeAcceptable(1000000));
    EXPECT_FALSE(IBackup3Controller::isDICustomSizeAcceptable(0.05));
    EXPECT_FALSE(IBackup3Controller::isDICustomSizeAcceptable(1000001));
}

} // namespace
