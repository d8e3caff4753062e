// The properties dialog's headless core: the values it writes into a project, the rules of its
// controls, its destination status line, and how it follows the table of mounted volumes.
#include "FakeBackup3PaneView.h"

#include "IBackup3Controller.h"
#include "IBackup3PropertiesController.h"
#include "ScheduleDate.h"


#include <QDir>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTimer>

using namespace backup3test;

namespace {

// Each test gets a fresh controller on the base fixture's pane and one project named "Docs". Tests
// write into dialog->form() as a user would into the controls, call the handler that belongs to
// the changed control, end with clickOk() or clickCancel(), and then read the project back.
// Writing a form field runs no handler by itself, so a rule tied to a control needs its explicit
// call.
class PropertiesForm : public PaneFixture {
protected:
    void SetUp() override
    {
        // The list and the pane used below belong to the base fixture, so its SetUp has to come
        // first.
        PaneFixture::SetUp();
        project = list->createNewBackup3(QStringLiteral("Docs"));
        dialog = std::make_unique<IBackup3PropertiesController>(pane.get());
        // Both lambdas read the fixture's members when they are called, not now. A test can
        // therefore change devices or twelveHours later, and the controller gets the new value the
        // next time it asks.
        dialog->setDeviceListSource([this] { return devices; });
        dialog->setTwelveHourClockSource([this] { return twelveHours; });
    }
    void TearDown() override
    {
        // The controller was given a raw pointer to the pane, so it has to go before the base
        // fixture takes its own objects down.
        dialog.reset();
        PaneFixture::TearDown();
    }

    std::unique_ptr<IBackup3PropertiesController> dialog;
    // Obtained from the list and never deleted here; it is used only between SetUp and TearDown.
    IBackup3* project = nullptr;
    // Stands in for the table of mounted volumes. A position in this list is also the volume's tag
    // in the form: the first is 0, the second 1.
    QList<ILocationPtr> devices;
    bool twelveHours = false;
};

TEST_F(PropertiesForm, ACountOfZeroStoresNoRemoval)
{
    dialog->showWindowFor(project);
    dialog->form().cuttingType = 2;
    dialog->form().cuttingCount = QStringLiteral("0");
    ASSERT_TRUE(dialog->clickOk());
    // Rule 2 with the count "0" is not stored as a rule that keeps nothing: the type falls back to
    // 0, which keeps every version.
    EXPECT_EQ(project->backupCuttingType(), 0);

    // The counterpart with a real count: type 1, count "3" and unit 2 all arrive unchanged, so
    // only the zero switches the rule off.
    dialog->showWindowFor(project);
    dialog->form().cuttingType = 1;
    dialog->form().cuttingCount = QStringLiteral("3");
    dialog->form().cuttingItems = 2;
    ASSERT_TRUE(dialog->clickOk());
    EXPECT_EQ(project->backupCuttingType(), 1);
    EXPECT_EQ(project->backupCuttingCount(), 3);
    EXPECT_EQ(project->backupCuttingCountItem(), 2);
}

TEST_F(PropertiesForm, ChoosingARemovalRuleStartsItsCountAtOne)
{
    // A project that keeps every version, as a new one does: its count is 0.
    ASSERT_EQ(project->backupCuttingCount(), 0);
    // The two passes build on each other. In the first the project's count is 0 and choosing rule
    // 2 raises the field to "1", which OK stores. The second opens with that stored 1, and
    // choosing rule 1 has to leave it alone.
    for (const qint32 rule : {2, 1}) {
        SCOPED_TRACE(rule);
        dialog->showWindowFor(project);
        dialog->form().cuttingType = rule;
        // Without this call the field would still hold the project's 0, and OK would drop the
        // chosen rule, as the test before this one shows.
        dialog->changeBackupCuttingType();
        EXPECT_EQ(dialog->form().cuttingCount, QStringLiteral("1"));
        ASSERT_TRUE(dialog->clickOk());
        EXPECT_EQ(project->backupCuttingType(), rule) << "the chosen rule is kept";
        EXPECT_EQ(project->backupCuttingCount(), 1);
    }
    // A count the user gave stays; keeping every version keeps its count as it is.
    dialog->showWindowFor(project);
    dialog->form().cuttingCount = QStringLiteral("5");
    dialog->form().cuttingType = 2;
    dialog->changeBackupCuttingType();
    EXPECT_EQ(dialog->form().cuttingCount, QStringLiteral("5"));
    dialog->form().cuttingType = 0;
    dialog->changeBackupCuttingType();
    EXPECT_EQ(dialog->form().cuttingCount, QStringLiteral("5"));
    dialog->clickCancel();
}

TEST_F(PropertiesForm, AWeeklyScheduleWithoutDaysIsStoredAsNotScheduled)
{
    dialog->showWindowFor(project);
    dialog->form().useScheduled = true;
    dialog->form().schedulePeriodType = CBSchedWeekly;
    // No day is ticked, so a weekly schedule could never come due. OK still succeeds, but the
    // project ends up unscheduled and without a valid next date.
    dialog->form().weekDays = 0;
    ASSERT_TRUE(dialog->clickOk());
    EXPECT_FALSE(project->isScheduled());
    EXPECT_FALSE(project->getNextProcessDate().isValid());

    dialog->showWindowFor(project);
    dialog->form().useScheduled = true;
    dialog->form().schedulePeriodType = CBSchedWeekly;
    // One non-zero day mask is enough for the same controls to give a scheduled project with a
    // next date.
    dialog->form().weekDays = 2;
    ASSERT_TRUE(dialog->clickOk());
    EXPECT_TRUE(project->isScheduled());
    EXPECT_TRUE(project->getNextProcessDate().isValid());
}

TEST_F(PropertiesForm, OkWritesTheControlsAndCancelLeavesTheProject)
{
    // Occupies the name that "Docs" is renamed to further down. OK does not refuse the duplicate
    // but appends a number, so "Taken" becomes "Taken1".
    list->createNewBackup3(QStringLiteral("Taken"));
    list->setCurrentBackup3ByIndex(0);
    dialog->showWindowFor(project);
    IBackup3PropertiesForm& f = dialog->form();
    EXPECT_EQ(f.projectName, QStringLiteral("Docs"));
    f.projectName = QStringLiteral("Taken");
    f.optionDelete = false; // "Never delete anything" off: deleting is on
    f.excludeInvisible = true;
    f.useExcludePattern = true;
    f.excludePattern = QStringLiteral("*.tmp");
    f.useIncludePattern = false;
    f.includePattern = QStringLiteral("*.doc");
    f.color = QColor(84, 168, 255);
    f.useAdminPrivileges = false;
    // The form is a buffer: name and options were changed in it, but nothing reaches the project
    // before OK. The second round reopens the dialog and has to enter everything again.
    dialog->clickCancel();
    EXPECT_EQ(project->name(), QStringLiteral("Docs"));
    EXPECT_FALSE(project->isExcludeInvisible());

    dialog->showWindowFor(project);
    dialog->form().projectName = QStringLiteral("Taken");
    dialog->form().optionDelete = false;
    dialog->form().excludeInvisible = true;
    dialog->form().useExcludePattern = true;
    dialog->form().excludePattern = QStringLiteral("*.tmp");
    dialog->form().includePattern = QStringLiteral("*.doc");
    dialog->form().color = QColor(84, 168, 255);
    ASSERT_TRUE(dialog->clickOk());
    EXPECT_EQ(project->name(), QStringLiteral("Taken1"));
    EXPECT_TRUE(project->isOptionDelete());
    EXPECT_TRUE(project->isExcludeInvisible());
    EXPECT_EQ(project->getExcludePattern(), QStringLiteral("*.tmp"));
    // The inclusion box was left off, so the typed "*.doc" is dropped and an empty pattern is
    // stored. The exclusion pattern survives because its box was on.
    EXPECT_TRUE(project->getIncludePattern().isEmpty());
    EXPECT_EQ(project->color(), QColor(84, 168, 255));
    // The pane announced the change.
    EXPECT_EQ(dialog->result(), 1);

    // The inclusion controls are filled before OK writes them back.
    project->setIncludeByPattern(true);
    project->setIncludePattern(QStringLiteral("*.odt"));
    dialog->showWindowFor(project);
    EXPECT_TRUE(dialog->form().useIncludePattern);
    EXPECT_EQ(dialog->form().includePattern, QStringLiteral("*.odt"));
    ASSERT_TRUE(dialog->clickOk());
    EXPECT_TRUE(project->isIncludeByPattern());
    EXPECT_EQ(project->getIncludePattern(), QStringLiteral("*.odt"));
}

TEST_F(PropertiesForm, ScheduleControlsFollowTheirRules)
{
    // 15:30 on a 12-hour clock: second day period, hour 3; stored back as 15.
    twelveHours = true;
    project->setScheduled(true);
    project->setScheduleIntervalType(CBSchedDaily);
    project->setScheduleTimeHHMM(15, 30);
    dialog->showWindowFor(project);
    EXPECT_EQ(dialog->form().dayPeriodTag, 1);
    EXPECT_EQ(dialog->form().hourTag, 3);
    EXPECT_EQ(dialog->form().minuteTag, 30);
    // With the schedule on, the box is disabled as soon as the dialog opens, not only after the
    // user toggles the schedule.
    EXPECT_FALSE(dialog->form().getCommentEnabled);
    ASSERT_TRUE(dialog->clickOk());
    EXPECT_EQ(project->getScheduleTimeHH(), 15);

    // An interval no item carries opens as "4 hours"; intervals leave start-if-late off and on.
    project->setScheduleIntervalType(CBSchedMinutes);
    // The form counts intervals in minutes, so the fallback of 4 hours reads 4 * 60 = 240. The
    // dialog is cancelled afterwards, because OK would write the controls back over the project's
    // 45.
    project->setScheduleTimeInterval(45);
    dialog->showWindowFor(project);
    EXPECT_EQ(dialog->form().timeInterval, 240);
    EXPECT_FALSE(dialog->form().startIfLateEnabled);
    EXPECT_TRUE(dialog->form().startIfLate);
    dialog->clickCancel();

    // Turning the schedule on clears and disables the ask-for-comment box.
    project->setScheduled(false);
    // With the schedule off the flag is legal and opens ticked. Only changeUseScheduled(), called
    // after the schedule box is set, clears and disables it.
    project->setNeedProcessComment(true);
    dialog->showWindowFor(project);
    EXPECT_TRUE(dialog->form().getComment);
    dialog->form().useScheduled = true;
    dialog->changeUseScheduled();
    EXPECT_FALSE(dialog->form().getComment);
    EXPECT_FALSE(dialog->form().getCommentEnabled);
}

TEST_F(PropertiesForm, DiskImageSizeControls)
{
    project->setDIMaxSizeCustomValue(0);
    dialog->showWindowFor(project);
    // A stored 0 means that no custom size is kept, and the field then offers 1.0. The expected
    // text is built with QLocale because the decimal separator depends on the system's settings.
    EXPECT_EQ(dialog->form().DIMaxSizeCustomText, QLocale().toString(1.0, 'f', 1));
    // An invalid custom size keeps the dialog open and writes nothing.
    dialog->form().targetType = 1;
    dialog->form().DIMaxSizeType = 1;
    // Run after the target and the size type are set, as the window would do on such a change.
    dialog->validateDIControls();
    dialog->form().DIMaxSizeCustomText = QStringLiteral("0.05");
    EXPECT_FALSE(dialog->clickOk());
    EXPECT_EQ(project->backupTargetType(), 0);
    // The dialog is still open after the refused OK, so the same form is corrected without another
    // showWindowFor(). The target type and the size are then stored together.
    dialog->form().DIMaxSizeCustomText = QStringLiteral("2");
    ASSERT_TRUE(dialog->clickOk());
    EXPECT_EQ(project->backupTargetType(), 1);
    EXPECT_EQ(project->DIMaxSizeCustomValue(), 2.0);

    // Back to the folder: the custom size is stored as 0.
    dialog->showWindowFor(project);
    dialog->form().targetType = 0;
    // The size field is not cleared by hand. Switching the target back to 0 and pressing OK must
    // be enough to replace the stored 2.0 with 0.0.
    dialog->changeBackupTargetType();
    ASSERT_TRUE(dialog->clickOk());
    EXPECT_EQ(project->DIMaxSizeCustomValue(), 0.0);
}

TEST_F(PropertiesForm, CapturedPatterns)
{
    // The mode picks what is kept of the last path component: 0 the extension, 1 the base name, 2
    // the full name. A mode outside these gives an empty pattern. The directory never shows up in
    // the result.
    const QString file = QStringLiteral("/home/u/report.pdf");
    EXPECT_EQ(IBackup3PropertiesController::capturedPattern(file, 0), QStringLiteral("*.pdf"));
    EXPECT_EQ(IBackup3PropertiesController::capturedPattern(file, 1), QStringLiteral("report.*"));
    EXPECT_EQ(IBackup3PropertiesController::capturedPattern(file, 2), QStringLiteral("report.pdf"));
    EXPECT_TRUE(IBackup3PropertiesController::capturedPattern(file, 3).isEmpty());
    // The last argument chooses between appending, with "|" between the patterns, and replacing
    // the old pattern.
    EXPECT_EQ(IBackup3PropertiesController::combinedPattern(QStringLiteral("*.tmp"), QStringLiteral("*.pdf"), true),
              QStringLiteral("*.tmp|*.pdf"));
    EXPECT_EQ(IBackup3PropertiesController::combinedPattern(QStringLiteral("*.tmp"), QStringLiteral("*.pdf"), false),
              QStringLiteral("*.pdf"));
}

TEST_F(PropertiesForm, AVolumeChangeWhileOpenRefreshesOnlyTheDestination)
{
    QTemporaryDir folder;
    dialog->showWindowFor(project);
    dialog->form().projectName = QStringLiteral("Edited");
    dialog->form().excludeAliases = true;
    ASSERT_EQ(dialog->destinationMenu().size(), 1); // "Select a Destination" alone

    // A volume appears: the menu offers it, the user's edits stay.
    ILocationPtr volume = locationAt(folder.path());
    devices << volume;
    // Stands for the notice that volumes changed while the user is still typing. Refilling the
    // whole form here would bring "Docs" back and lose the edits.
    dialog->volumeBaseUpdated();
    EXPECT_EQ(dialog->form().projectName, QStringLiteral("Edited"));
    EXPECT_TRUE(dialog->form().excludeAliases);
    // At least two rather than exactly two, since the volume may bring a heading entry along with
    // it.
    EXPECT_GE(dialog->destinationMenu().size(), 2);
}

TEST_F(PropertiesForm, AVolumeChangeKeepsTheChosenDestinationWhileItsVolumeIsThere)
{
    QTemporaryDir first, second;
    // The UUID is what identifies a volume in this test. It still tells the volumes apart once one
    // of them has gone and positions in the list have moved.
    addUsbVolume(QStringLiteral("One"), first.path(), QStringLiteral("UUID-ONE"));
    addUsbVolume(QStringLiteral("Two"), second.path(), QStringLiteral("UUID-TWO"));
    devices << locationAt(first.path()) << locationAt(second.path());
    project->setDestLocation(locationAt(first.path()));
    int shown = 0;
    // The count must be exactly 1 after the third volume comes, so neither opening the window nor
    // picking a drive may call the listener.
    dialog->setFormChangedListener([&] { ++shown; });
    dialog->showWindowFor(project);
    ASSERT_EQ(dialog->form().selectedDeviceTag, 0);

    // The user picks the second volume and a folder on it, and turns automatic mounting on.
    ASSERT_TRUE(QDir().mkpath(second.path() + QStringLiteral("/Backups")));
    // Queued before the drive is changed, because changeBackupdrive() asks the view for a folder
    // right away. The form then shows the path relative to the volume, "Backups", while the
    // project later reports it as "/Backups".
    view.pathAnswers << QStringList{second.path() + QStringLiteral("/Backups")};
    dialog->changeBackupdrive(1);
    ASSERT_EQ(dialog->form().selectedDeviceTag, 1);
    EXPECT_EQ(dialog->form().backupLocation, QStringLiteral("Backups"));
    dialog->form().checkAutomount = true;

    // A third volume comes: the choice and the box stay, and the window is told.
    QTemporaryDir third;
    addUsbVolume(QStringLiteral("Three"), third.path(), QStringLiteral("UUID-THREE"));
    devices << locationAt(third.path());
    dialog->volumeBaseUpdated();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(dialog->form().selectedDeviceTag, 1);
    EXPECT_EQ(dialog->form().backupLocation, QStringLiteral("Backups"));
    EXPECT_TRUE(dialog->form().checkAutomount);

    // The chosen volume goes away: it stays chosen, offered as a missing volume, with its folder;
    // OK stores it as the user chose it.
    devices.removeAt(1);
    dialog->volumeBaseUpdated();
    const ILocationPtr shownDest = dialog->getBLDeviceByInterface();
    ASSERT_TRUE(shownDest);
    EXPECT_EQ(shownDest->getVolumeUUID(), QStringLiteral("UUID-TWO"));
    // The directory still exists on disk; the volume counts as missing because it is no longer in
    // the device list.
    EXPECT_FALSE(shownDest->isActive());
    EXPECT_EQ(dialog->form().backupLocation, QStringLiteral("Backups"));
    EXPECT_TRUE(dialog->form().checkAutomount);
    ASSERT_TRUE(dialog->clickOk());
    EXPECT_EQ(project->destLocation()->getVolumeUUID(), QStringLiteral("UUID-TWO"));
    EXPECT_EQ(project->destLocation()->getPathFromMountPoint(), QStringLiteral("/Backups"));
}

TEST_F(PropertiesForm, TheSourcesMountButtonWantsANetworkSourceThatIsNotMounted)
{
    // The network type alone decides whether the button is shown; being enabled also requires that
    // the share is not active.
    const struct {
        const char* what;
        qint32 type;
        bool active;
        bool shown;
        bool enabled;
    } cases[] = {
        {"a local folder", ldtFixed, true, false, false},
        {"a mounted share given by URL", ldtNetworkURL, true, true, false},
        {"a share given by URL, not mounted", ldtNetworkURL, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ILocationPtr source = ILocation::create();
        source->setDeviceType(c.type);
        // Every case gets the same URL, the local folder too, which proves that a URL on its own
        // does not bring up the button.
        source->setURLStr(QStringLiteral("smb://server/share"));
        source->setActive(c.active);
        project->setSrcLocations({source});
        dialog->showWindowFor(project);
        EXPECT_EQ(dialog->form().sourceAutomountShown, c.shown);
        EXPECT_EQ(dialog->form().sourceMountButtonEnabled, c.enabled);
        dialog->clickCancel();
    }
}

TEST_F(PropertiesForm, WaitingForTheVolumeTableEndsWithTheNoticeOrTheTimeOut)
{
    dialog->showWindowFor(project);
    QElapsedTimer timer;
    timer.start();
    // Nobody sends the notice, so the wait runs out and returns false. The lower bound of 150 for
    // a wait of 200 ms leaves room for timers that fire a little early.
    EXPECT_FALSE(dialog->waitToVolumeBaseUpdate(200));
    EXPECT_GE(timer.elapsed(), 150);

    // The timer can fire only if the wait keeps the event loop running. A wait that merely blocked
    // the thread would never see the notice and would end with false after ten seconds.
    QTimer::singleShot(10, [&] { dialog->volumeBaseUpdated(); });
    timer.restart();
    EXPECT_TRUE(dialog->waitToVolumeBaseUpdate(10000));
    // Far below the limit of 10000 ms, so the wait ended because of the notice. The bound is wide
    // to tolerate a slow machine.
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(DestinationStatus, TheStatusLineByAccess)
{
    using S = IBackup3DestinationStatus;
    // The cases also fix the order of the checks. No destination gives text 8 even though it is
    // inactive and without access too, and an inactive volume gives text 1 although its access
    // says read and write. The target type, 0 for a folder and 1 for a disk image, makes a
    // difference for read and write access without hard links: a warning against an Ok.
    const struct {
        const char* name;
        qint32 type;
        bool active;
        qint32 access;
        qint32 target;
        S::Icon icon;
        int index;
        bool usable;
    } cases[] = {
        {"no destination", ldtNone, false, laNoAccess, 0, S::Warning, 8, false},
        {"not active", ldtUSB, false, laReadWrite, 0, S::Error, 1, false},
        {"no access", ldtUSB, true, laNoAccess, 0, S::Error, 1, false},
        {"not mounted but can be", ldtUSB, true, laMayBePrepared, 0, S::None, 0, true},
        {"read only", ldtUSB, true, laReadOnly, 0, S::Error, 2, false},
        {"no hard links, folder", ldtUSB, true, laReadWrite, 0, S::Warning, 3, true},
        {"no hard links, disk image", ldtUSB, true, laReadWrite, 1, S::Ok, 7, true},
        {"hard links", ldtFixed, true, laReadWriteHardLinks, 0, S::Ok, 7, true},
        {"any other answer", ldtFixed, true, laSystemWithoutData, 0, S::None, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const S status = IBackup3PropertiesController::statusForAccess(c.type, c.active, c.access, c.target);
        EXPECT_EQ(status.icon, c.icon);
        EXPECT_EQ(status.textIndex, c.index);
        EXPECT_EQ(status.usable, c.usable);
        // Index 0 stands for "nothing to say": the text must be empty exactly then.
        EXPECT_EQ(status.text.isEmpty(), c.index == 0);
    }
}

// Every volume of the destination menu is under the heading of its own kind: the disks after a
// network share are not shown as part of it, and a disk that comes first has a heading too.
TEST_F(PropertiesForm, EveryVolumeOfTheDestinationMenuIsUnderItsOwnHeading)
{
    QTemporaryDir share, disk, other, image;
    // The device name set here becomes the heading for the share and the USB stick. The internal
    // disk and the disk image get theirs from their type and leave it empty.
    const auto volume = [](const QString& path, const QString& name, qint32 type, const QString& device) {
        ILocationPtr location = locationAt(path);
        location->setDisplayName(name);
        location->setDeviceType(type);
        location->setUserDevice(device);
        location->setWritable(true);
        return location;
    };
    const QString network = QStringLiteral("Network");
    // In the first case "Disk" and "Other" follow each other under one heading, so a heading
    // appears when the kind changes and not once per volume.
    const struct {
        const char* name;
        QList<ILocationPtr> devices;
        QStringList menu; // headings in brackets
    } cases[] = {
        {"a share first",
         {volume(share.path(), QStringLiteral("Share"), ldtNetworkURL, network),
          volume(disk.path(), QStringLiteral("Disk"), ldtFixed, QString()),
          volume(other.path(), QStringLiteral("Other"), ldtFixed, QString()),
          volume(image.path(), QStringLiteral("Image"), ldtDiskImage, QString())},
         {QStringLiteral("[Network]"), QStringLiteral("Share"), QStringLiteral("[Internal Disk(s)]"),
          QStringLiteral("Disk"), QStringLiteral("Other"), QStringLiteral("[Disk Image(s)]"), QStringLiteral("Image")}},
        {"no share",
         {volume(disk.path(), QStringLiteral("Disk"), ldtFixed, QString()),
          volume(other.path(), QStringLiteral("Stick"), ldtUSB, QStringLiteral("Maker Stick")),
          volume(image.path(), QStringLiteral("Image"), ldtDiskImage, QString())},
         {QStringLiteral("[Internal Disk(s)]"), QStringLiteral("Disk"), QStringLiteral("[Maker Stick]"),
          QStringLiteral("Stick"), QStringLiteral("[Disk Image(s)]"), QStringLiteral("Image")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devices = c.devices;
        dialog->showWindowFor(project);
        QStringList menu;
        const QList<IBackup3DestinationMenuItem> items = dialog->destinationMenu();
        ASSERT_FALSE(items.isEmpty());
        // The first entry is the fixed prompt and belongs to no volume, which is why the loop
        // starts at 1.
        EXPECT_EQ(items.first().tag, IBackup3PropertiesController::kTagSelectDestination);
        for (qsizetype i = 1; i < items.size(); ++i) {
            const IBackup3DestinationMenuItem& item = items.at(i);
            if (item.separator) {
                EXPECT_EQ(item.tag, IBackup3PropertiesController::kTagSeparator);
                EXPECT_FALSE(item.enabled);
                menu << QLatin1Char('[') + item.title + QLatin1Char(']');
            } else {
                // The title begins with the name; the free space follows.
                menu << item.title.section(QLatin1Char(' '), 0, 0);
            }
        }
        EXPECT_EQ(menu, c.menu);
        dialog->clickCancel();
    }
}

} // namespace
