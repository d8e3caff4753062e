// The properties dialog's window, driven as a user drives it: controls set by hand, OK pressed, and
// what the project then holds; the destination menu over volumes of the table; a volume change while
// the dialog is open; the pattern capture and the colour chooser.
#include "../FakeBackup3PaneView.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include "AttachedImageEjects.h"
#include "Backup3DestinationMenu.h"
#include "Backup3DialogWindows.h"
#include "Backup3PaneDialogs.h"
#include "Backup3RestoreSheet.h"
#include "Backup3PropertiesDialog.h"
#include "IBackup3Controller.h"
#include "IBackup3PropertiesController.h"
#include "IQVNumberField.h"
#include "PXColorButton.h"
#include "ScheduleDate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QPainter>
#include <QToolTip>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace backup3test;

namespace {

// Drives the properties window through its controls, found by object name, and compares what the
// project holds afterwards. Set-up makes one project, makes it current and builds the window on
// the pane's properties controller. The controller asks for the device list and the clock format
// through callbacks that read this fixture's members, so a test steers it by changing those.
// Opening takes two steps in a fixed order, the pane first and then the window. Volumes come from
// temporary folders entered in the volume table, so a test can add one while the dialog is open.
class PropertiesDialog : public PaneFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the list and the pane used below come from it.
        PaneFixture::SetUp();
        project = list->createNewBackup3(QStringLiteral("Documents"));
        // The pane's properties action takes no project and works on the current one, so the new
        // project is made current here.
        list->setCurrentBackup3ByIndex(0);
        core = pane->propertiesController();
        // Both callbacks capture the fixture and read the member when called, so a test may fill
        // the list or switch the clock long after set-up.
        core->setDeviceListSource([this] { return devices; });
        core->setTwelveHourClockSource([this] { return twelveHours; });
        window = std::make_unique<Backup3PropertiesDialog>(core);
    }
    void TearDown() override
    {
        // The window was built on a controller that comes from the pane, so it is destroyed before
        // the base fixture takes the rest down.
        window.reset();
        PaneFixture::TearDown();
    }

public:
    // Opens the dialog as the pane does: the core for the current project, then the window.
    void openDialog()
    {
        pane->actShowProjectProperties();
        // Each opening must add exactly one entry to the fake view: the third call expects a size
        // of 3. An ASSERT in a helper leaves only the helper, not the test that called it.
        ASSERT_EQ(view.propertiesOpened.size(), ++opened);
        window->openForCore();
        ASSERT_TRUE(window->isVisible());
    }
    template <typename T>
    T* control(const char* name) const
    {
        // The lookup goes by object name and type, so names in the tests, exludePattern for one,
        // must match the window's spelling letter for letter.
        return widgettest::child<T>(window.get(), name);
    }
    // Entries are picked by tag, not by position: 30 for atTheTimeInterval is the entry for thirty
    // minutes, wherever it stands in the list.
    void pick(const char* popUp, int tag) { widgettest::pick(window.get(), popUp, tag); }
    void type(const char* field, const QString& text) { widgettest::type(window.get(), field, text); }
    void pressOk() { control<QPushButton>("ok")->click(); }

    // A USB volume of the table mounted at a temporary folder, as the destination menu offers it.
    ILocationPtr volumeAt(const QString& path, const QString& name)
    {
        // A path enters the table once, so a second call for the same folder reuses its volume.
        // The UUID joins name length and table size: "Stick" with 4 items in the table gives
        // UUID-5004. Length alone would give two names of equal length the same UUID.
        if (!source->volumeUUIDs.contains(path))
            addUsbVolume(name, path, QStringLiteral("UUID-%1").arg(name.size() * 1000 + source->items.size()));
        ILocationPtr volume = locationAt(path);
        volume->setWritable(true);
        volume->setActive(true);
        return volume;
    }

    // Neither this pointer nor the controller's is owned here: they come from the list and the
    // pane and are not deleted by the fixture.
    IBackup3* project = nullptr;
    IBackup3PropertiesController* core = nullptr;
    std::unique_ptr<Backup3PropertiesDialog> window;
    // The position in this list is the tag of the volume's entry in the destination menu: the
    // first volume has tag 0, the second tag 1.
    QList<ILocationPtr> devices;
    bool twelveHours = false;
    // Counts the calls of openDialog, to be compared with what the fake view recorded.
    int opened = 0;
};

// All rows run in order on one project and one window. Only the schedule switch and the weekdays
// are put back between them, so whatever else a row stores is the starting point of the next.
TEST_F(PropertiesDialog, OkWritesWhatTheControlsShow)
{
    // Each row: what the user does in the window, then what the project holds after OK.
    const struct {
        // Names the row in the output of a failed check.
        const char* what;
        std::function<void(PropertiesDialog&)> act;
        std::function<void(const IBackup3&)> check;
    } cases[] = {
        {"a count of 0 stores no removal",
         [](PropertiesDialog& t) {
             // The pop-up says type 2, yet the stored type is 0: a count of 0 turns removal off
             // instead of keeping zero backups.
             t.pick("backupCuttingType", 2);
             t.type("backupCuttingCount", QStringLiteral("0"));
         },
         [](const IBackup3& p) { EXPECT_EQ(p.backupCuttingType(), 0); }},
        {"keep the newest 5",
         [](PropertiesDialog& t) {
             t.pick("backupCuttingType", 2);
             t.type("backupCuttingCount", QStringLiteral("5"));
         },
         [](const IBackup3& p) {
             EXPECT_EQ(p.backupCuttingType(), 2);
             EXPECT_EQ(p.backupCuttingCount(), 5);
         }},
        {"older than 3 weeks",
         [](PropertiesDialog& t) {
             // Type 1 goes by age, and the age takes two controls: the count 3 and the unit with
             // tag 2 together mean three weeks.
             t.pick("backupCuttingType", 1);
             t.type("backupCuttingCount", QStringLiteral("3"));
             t.pick("backupCuttingItems", 2);
         },
         [](const IBackup3& p) {
             EXPECT_EQ(p.backupCuttingType(), 1);
             EXPECT_EQ(p.backupCuttingCount(), 3);
             EXPECT_EQ(p.backupCuttingCountItem(), 2);
         }},
        {"a weekly schedule without days is not scheduled",
         [](PropertiesDialog& t) {
             // A click toggles, so this turns the schedule on only because every row starts with
             // it switched off in the project.
             t.control<QCheckBox>("useScheduled")->click();
             t.pick("schedulePeriodType", CBSchedWeekly);
             // The buttons show the stored mask of all seven days. Clicking just the checked ones
             // leaves no day set, and OK must then store the project as not scheduled although the
             // schedule box is on.
             for (QAbstractButton* day : t.window->findChildren<QAbstractButton*>())
                 if (day->objectName().startsWith(QLatin1String("weekDay")) && day->isChecked())
                     day->click();
         },
         [](const IBackup3& p) { EXPECT_FALSE(p.isScheduled()); }},
        {"a weekly schedule on one day at 07:05",
         [](PropertiesDialog& t) {
             t.control<QCheckBox>("useScheduled")->click();
             t.pick("schedulePeriodType", CBSchedWeekly);
             for (QAbstractButton* day : t.window->findChildren<QAbstractButton*>())
                 if (day->objectName().startsWith(QLatin1String("weekDay")) && day->isChecked())
                     day->click();
             // With the other days cleared, this is the one day left. The check asks only for a
             // mask other than 0, so it does not depend on which bit the button stands for.
             t.control<QAbstractButton>("weekDay2")->click();
             t.pick("atTheTimeHH", 7);
             t.pick("atTheTimeMM", 5);
         },
         [](const IBackup3& p) {
             EXPECT_TRUE(p.isScheduled());
             EXPECT_EQ(p.getScheduleIntervalType(), CBSchedWeekly);
             EXPECT_NE(p.getScheduleWeekDay(), 0);
             EXPECT_EQ(p.getScheduleTimeHH(), 7);
             EXPECT_EQ(p.getScheduleTimeMM(), 5);
             // A valid date shows that OK also leaves the project with a next run, not just with
             // the stored fields.
             EXPECT_TRUE(p.getNextProcessDate().isValid());
         }},
        {"every 30 minutes",
         [](PropertiesDialog& t) {
             t.control<QCheckBox>("useScheduled")->click();
             t.pick("schedulePeriodType", CBSchedMinutes);
             t.pick("atTheTimeInterval", 30);
         },
         [](const IBackup3& p) {
             EXPECT_TRUE(p.isScheduled());
             EXPECT_EQ(p.getScheduleIntervalType(), CBSchedMinutes);
             EXPECT_EQ(p.getScheduleTimeInterval(), 30);
         }},
        {"name, options and filters",
         [](PropertiesDialog& t) {
             t.type("projectName", QStringLiteral("Photos at home"));
             // The box has the opposite sense of the stored option: checked means isOptionDelete
             // is false. Setting the state, unlike a click, does not depend on how the box stood
             // before.
             t.control<QCheckBox>("optionDelete")->setChecked(true); // never delete anything
             t.control<QCheckBox>("excludeInvisible")->click();
             t.control<QCheckBox>("excludeAliases")->click();
             t.pick("excludeExtAttrs", 2);
             t.control<QCheckBox>("useExcludePattern")->click();
             t.type("exludePattern", QStringLiteral("*.tmp|*.bak"));
         },
         [](const IBackup3& p) {
             EXPECT_EQ(p.name(), QStringLiteral("Photos at home"));
             EXPECT_FALSE(p.isOptionDelete());
             EXPECT_TRUE(p.isExcludeInvisible());
             EXPECT_TRUE(p.isExcludeAliases());
             // This box was not touched, so a true value here would mean that a neighbouring box
             // was written to the wrong option.
             EXPECT_FALSE(p.isExcludeApplications());
             EXPECT_EQ(p.extendedAttrsProcessType(), 2);
             EXPECT_TRUE(p.isExcludeByPattern());
             EXPECT_EQ(p.getExcludePattern(), QStringLiteral("*.tmp|*.bak"));
         }},
        {"a pattern typed with the box off is not kept",
         [](PropertiesDialog& t) {
             // The box goes on, the text is typed, and the box goes off again. OK then stores an
             // empty pattern, not the text left in the field.
             t.control<QCheckBox>("useIncludePattern")->click();
             t.type("includePattern", QStringLiteral("*.odt"));
             t.control<QCheckBox>("useIncludePattern")->click();
         },
         [](const IBackup3& p) {
             EXPECT_FALSE(p.isIncludeByPattern());
             EXPECT_TRUE(p.getIncludePattern().isEmpty());
         }},
        {"a disk image with a custom size",
         [](PropertiesDialog& t) {
             t.pick("backupTargetType", 1);
             t.pick("DIMaxSizeType", 1);
             t.type("DIMaxSizeCustomValue", QStringLiteral("2.5"));
         },
         [](const IBackup3& p) {
             EXPECT_EQ(p.backupTargetType(), 1);
             EXPECT_EQ(p.DIMaxSizeType(), 1);
             EXPECT_DOUBLE_EQ(p.DIMaxSizeCustomValue(), 2.5);
         }},
        {"the folder again stores the custom size 0",
         [](PropertiesDialog& t) {
             // The row before left a disk image with 2.5 stored. Going back to type 0 must clear
             // that size to 0.0, even with the custom size entry picked.
             t.pick("backupTargetType", 0);
             t.pick("DIMaxSizeType", 1);
         },
         [](const IBackup3& p) {
             EXPECT_EQ(p.backupTargetType(), 0);
             EXPECT_DOUBLE_EQ(p.DIMaxSizeCustomValue(), 0.0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows that click the schedule box rely on it being off when the dialog opens, whatever
        // the row before stored.
        project->setScheduled(false);
        // 0x7F has the seven lowest bits set, one for each day of the week.
        project->setScheduleWeekDay(qint16(0x7F));
        openDialog();
        c.act(*this);
        pressOk();
        EXPECT_FALSE(window->isVisible());
        // A result of 1 stands for an accepted dialog, and it is checked along with the window
        // having closed.
        EXPECT_EQ(core->result(), 1);
        c.check(*project);
    }
}

TEST_F(PropertiesDialog, TwelveHourClockShowsTheDayPeriodAndStoresTheHourOfTheDay)
{
    // The format is set before opening, because the hour pop-up is filled to suit it when the
    // dialog opens.
    twelveHours = true;
    project->setScheduled(true);
    project->setScheduleIntervalType(CBSchedDaily);
    project->setScheduleTimeHHMM(15, 30);
    openDialog();
    // isHidden tells whether the control itself was hidden. isVisible would also be false merely
    // because its tab is not the current one.
    EXPECT_FALSE(control<QComboBox>("atTheTimeAM")->isHidden());
    EXPECT_EQ(control<QComboBox>("atTheTimeHH")->count(), 12);
    // 15:30 is shown as 15 - 12 = 3, with the day period 1 for the afternoon.
    EXPECT_EQ(control<QComboBox>("atTheTimeHH")->currentText(), QStringLiteral("3"));
    EXPECT_EQ(control<QComboBox>("atTheTimeAM")->currentData().toInt(), 1);
    pick("atTheTimeHH", 4);
    pressOk();
    // Only the hour was changed to 4. The day period stayed at 1, so 4 + 12 = 16 is stored.
    EXPECT_EQ(project->getScheduleTimeHH(), 16);

    twelveHours = false;
    // The same window is opened again and must refill its hours for the other format: 24 entries,
    // with 16 shown as it is stored.
    openDialog();
    EXPECT_TRUE(control<QComboBox>("atTheTimeAM")->isHidden());
    EXPECT_EQ(control<QComboBox>("atTheTimeHH")->count(), 24);
    EXPECT_EQ(control<QComboBox>("atTheTimeHH")->currentText(), QStringLiteral("16"));
    control<QPushButton>("cancel")->click();
}

TEST_F(PropertiesDialog, CancelLeavesTheProjectAndAnInvalidSizeKeepsTheDialogOpen)
{
    openDialog();
    type("projectName", QStringLiteral("Changed"));
    control<QCheckBox>("excludeApplications")->click();
    control<QPushButton>("cancel")->click();
    EXPECT_FALSE(window->isVisible());
    // Edits live in the controls until OK, so after Cancel the project still has its old name and
    // filter.
    EXPECT_EQ(project->name(), QStringLiteral("Documents"));
    EXPECT_FALSE(project->isExcludeApplications());

    openDialog();
    pick("backupTargetType", 1);
    pick("DIMaxSizeType", 1);
    // A custom size of 0.01 is refused: OK leaves the window open, and the target type in the
    // project is still 0, so nothing of the form was stored halfway. Typing 3 in the same window
    // then lets OK through.
    type("DIMaxSizeCustomValue", QStringLiteral("0.01"));
    pressOk();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(project->backupTargetType(), 0);
    type("DIMaxSizeCustomValue", QStringLiteral("3"));
    pressOk();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(project->backupTargetType(), 1);
    EXPECT_DOUBLE_EQ(project->DIMaxSizeCustomValue(), 3.0);
}

TEST_F(PropertiesDialog, TheDestinationMenuOffersTheVolumesAndAVolumeChangeKeepsTheEdits)
{
    QTemporaryDir first, second;
    devices << volumeAt(first.path(), QStringLiteral("Backup Disk"));
    // The second call for this folder does not add another volume, so the destination lies on the
    // volume already listed in devices.
    project->setDestLocation(volumeAt(first.path(), QStringLiteral("Backup Disk")));
    openDialog();
    auto* menu = window->destinationMenu();
    ASSERT_TRUE(menu->actionForTag(IBackup3PropertiesController::kTagSelectDestination));
    ASSERT_TRUE(menu->actionForTag(0));
    // The destination is on the first listed volume, hence tag 0. The entry for choosing a
    // destination has a tag of its own.
    EXPECT_EQ(menu->selectedTag(), 0);
    EXPECT_TRUE(menu->text().startsWith(QStringLiteral("Backup Disk"))) << menu->text().toStdString();
    EXPECT_FALSE(control<QLabel>("destinationParamsStatus")->text().isEmpty());

    // The user edits the name and a filter, then a second volume is mounted.
    type("projectName", QStringLiteral("Edited"));
    control<QCheckBox>("excludeAliases")->click();
    control<QCheckBox>("checkAutomount")->setChecked(true);
    devices << volumeAt(second.path(), QStringLiteral("Spare Disk"));
    // This is how a mount reaches the open dialog. The menu must gain tag 1, while the name and
    // filter, not yet stored anywhere but in the controls, must survive the refresh.
    pane->volumeBaseUpdated();
    EXPECT_TRUE(menu->actionForTag(1));
    EXPECT_EQ(control<QLineEdit>("projectName")->text(), QStringLiteral("Edited"));
    EXPECT_TRUE(control<QCheckBox>("excludeAliases")->isChecked());

    // The user picks the new volume: no folder was chosen there yet, so the chooser opens at once.
    view.pathAnswers << QStringList{second.path()};
    // The entry is looked up in the pop-up's own list, so it must really be in the menu. The
    // chooser runs during the trigger, which is why its answer was queued beforehand.
    menu->popUpMenu()->actions().at(menu->popUpMenu()->actions().indexOf(menu->actionForTag(1)))->trigger();
    EXPECT_EQ(view.panels.size(), 1);
    EXPECT_EQ(menu->selectedTag(), 1);
    // Another volume-table change keeps that choice while the volume is still there.
    pane->volumeBaseUpdated();
    EXPECT_EQ(menu->selectedTag(), 1);
    EXPECT_EQ(control<QLineEdit>("projectName")->text(), QStringLiteral("Edited"));

    pressOk();
    EXPECT_EQ(project->name(), QStringLiteral("Edited"));
    EXPECT_TRUE(project->isExcludeAliases());
    // The destination is checked for null before the next line reads its mount point.
    ASSERT_TRUE(project->destLocation());
    EXPECT_EQ(project->destLocation()->getMountPoint(), second.path());
}

TEST_F(PropertiesDialog, ACapturedPatternIsAddedToTheFieldAndAColourIsStored)
{
    openDialog();
    int asked = 0;
    // Stands in for the capture panel, so no real window has to be served. It returns a path and
    // fills in the rule and whether to combine: with rule 0, report.pdf becomes *.pdf, and
    // combining appends it to the existing *.tmp after a bar.
    window->setCapturePanel([&](const QString& title, int* rule, bool* combine) {
        ++asked;
        EXPECT_EQ(title, QStringLiteral("Capture exclude pattern"));
        *rule = 0;
        *combine = true;
        return QStringLiteral("/home/user/report.pdf");
    });
    control<QCheckBox>("useExcludePattern")->click();
    type("exludePattern", QStringLiteral("*.tmp"));
    control<QPushButton>("capturePattern")->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(control<QLineEdit>("exludePattern")->text(), QStringLiteral("*.tmp|*.pdf"));

    // A fixed answer replaces the modal colour dialog. The project gets the colour with OK.
    window->setColorChooser([](const QColor&) { return QColor(10, 200, 30); });
    control<QPushButton>("otherColor")->click();
    pressOk();
    EXPECT_EQ(project->getExcludePattern(), QStringLiteral("*.tmp|*.pdf"));
    EXPECT_EQ(project->color(), QColor(10, 200, 30));
}

// A destination on a fixed disk leaves the run-on-mount box off, and its tool tip says why; an
// external disk chosen in the menu turns it on.
TEST_F(PropertiesDialog, TheRunOnMountBoxSaysWhyItIsOff)
{
    QTemporaryDir usb;
    // The order fixes the tags: the root disk is 0 and the stick is 1, which is the entry picked
    // further down.
    devices << locationAt(QStringLiteral("/")) << volumeAt(usb.path(), QStringLiteral("Stick"));
    project->setDestLocation(locationAt(QStringLiteral("/")));
    openDialog();
    auto* box = control<QCheckBox>("processOnMount");
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(box->toolTip(), IBackup3PropertiesController::processOnMountToolTip(false));
    // The box is on the tab with index 3, which must be the current one for the box to appear in
    // the picture.
    window->tabs()->setCurrentIndex(3);
    window->adjustSize();
    // No mouse rests on the box in a test, so the tip is shown by hand at a point just below it.
    QToolTip::showText(box->mapToGlobal(QPoint(20, box->height())), box->toolTip(), box);
    QImage shot = widgettest::grab(window.get(), QStringLiteral("properties-run-on-mount-off"));
    // A tool tip is a top-level window of its own and is missing from a grab of the dialog. It is
    // found by its class name and painted into the picture.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible()) {
            QPainter painter(&shot);
            // The difference of the two global positions is the tip's place inside the dialog: a
            // dialog at (100, 100) and a tip at (140, 300) give (40, 200).
            painter.drawImage(top->mapToGlobal(QPoint()) - window->mapToGlobal(QPoint()), top->grab().toImage());
        }
    }
    widgettest::saveForViewing(shot, QStringLiteral("properties-run-on-mount-off"));
    QToolTip::hideText();

    // Queued before the entry is triggered, since picking a volume without a chosen folder asks
    // for one at once.
    view.pathAnswers << QStringList{usb.path()};
    auto* menu = window->destinationMenu();
    menu->popUpMenu()->actions().at(menu->popUpMenu()->actions().indexOf(menu->actionForTag(1)))->trigger();
    // Picking the volume is enough to enable the box, without OK. The tool tip must change with
    // it.
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(box->toolTip(), IBackup3PropertiesController::processOnMountToolTip(true));
    control<QPushButton>("cancel")->click();
}

TEST_F(PropertiesDialog, Screenshots)
{
    QTemporaryDir first;
    devices << volumeAt(first.path(), QStringLiteral("Backup Disk"));
    project->setDestLocation(volumeAt(first.path(), QStringLiteral("Backup Disk")));
    project->setScheduled(true);
    project->setScheduleIntervalType(CBSchedWeekly);
    // 0x15 is binary 10101, so bits 0, 2 and 4 are set: three separate days, which gives the
    // picture both checked and unchecked buttons.
    project->setScheduleWeekDay(qint16(0x15));
    project->setScheduleTimeHHMM(21, 30);
    project->setBackupCuttingType(1);
    project->setBackupCuttingCount(3);
    project->setBackupCuttingCountItem(3);
    openDialog();
    window->adjustSize();
    // One name for each tab, in tab order. The loop runs to the number of tabs, so a new tab needs
    // a name here as well.
    const char* names[] = {"properties-general", "properties-destination", "properties-filters",
                           "properties-schedule", "properties-versions"};
    for (int tab = 0; tab < window->tabs()->count(); ++tab) {
        window->tabs()->setCurrentIndex(tab);
        const QImage image = widgettest::grab(window.get(), QLatin1String(names[tab]));
        // This checks only that a picture was made. What it shows is left to whoever looks at it.
        EXPECT_FALSE(image.isNull());
    }
    window->tabs()->setCurrentIndex(1);
    const QImage menu = widgettest::grabWithMenu(window.get(), window->destinationMenu(),
                                                  QStringLiteral("properties-destination-menu"));
    EXPECT_FALSE(menu.isNull());
    // The list of volumes changes while the dialog is open, with names and sizes of every length.
    QTemporaryDir second, third;
    // A very long name and, below, a single letter show how the menu copes with both extremes of
    // width.
    devices << volumeAt(second.path(), QStringLiteral("A very long name of the second backup disk in the office"));
    devices << volumeAt(third.path(), QStringLiteral("X"));
    pane->volumeBaseUpdated();
    EXPECT_FALSE(widgettest::grabWithMenu(window.get(), window->destinationMenu(),
                                          QStringLiteral("properties-destination-menu-changed"))
                     .isNull());
    window->tabs()->setCurrentIndex(3);
    widgettest::grab(window.get(), QStringLiteral("properties-schedule-external-off"));
    control<QPushButton>("cancel")->click();

    // A disk image that the program attached as root: its eject comes last, under its own heading.
    AttachedImageEjects::setImagesSource([home = QDir::homePath()] {
        // One made-up image, given by mount point and name. The source is set before the dialog
        // opens, so the entry is there when the menu is first looked at.
        return QList<QVariantMap>{{{QStringLiteral("mount-point"),
                                    home + QStringLiteral("/.cache/mellorin-vessora/hdiutil/volumes/rBvtHl/DlgVol")},
                                   {QStringLiteral("name"), QStringLiteral("DlgVol")}}};
    });
    openDialog();
    window->tabs()->setCurrentIndex(1);
    window->adjustSize();
    Backup3DestinationMenu* button = window->destinationMenu();
    // Eject entries take their tags from kTagFirst on, so they can be told from the volumes, which
    // count from 0.
    EXPECT_TRUE(button->actionForTag(AttachedImageEjects::kTagFirst));
    // popup returns at once, where exec would wait for the menu to close, so the pictures can be
    // taken while it is open.
    button->menu()->popup(button->mapToGlobal(QPoint(0, button->height())));
    widgettest::screenShot(QStringLiteral("properties-destination-eject.png"));
    EXPECT_FALSE(widgettest::grabWithOpenMenu(window.get(), button->menu(),
                                              QStringLiteral("properties-destination-menu-eject"))
                     .isNull());
    // Its entry picked: the button still shows the destination; an image that is not attached as
    // root (this one is none) stays, and the user is told why.
    const QString shown = button->text();
    // An eject entry is an action, not a choice of destination: the button's text and the device
    // tag in the controller's form must be the same after it as before.
    button->menu()->actions().at(button->menu()->actions().indexOf(button->actionForTag(AttachedImageEjects::kTagFirst)))->trigger();
    EXPECT_EQ(button->text(), shown);
    EXPECT_EQ(core->form().selectedDeviceTag, button->selectedTag());
    ASSERT_FALSE(view.alertTexts.isEmpty());
    EXPECT_TRUE(view.alertTexts.last().contains(QStringLiteral("could not be ejected"))) << view.alertTexts.last().toStdString();
    // The source is static and outlives this test, so it is cleared to keep the made-up image out
    // of later ones.
    AttachedImageEjects::setImagesSource(nullptr);
    control<QPushButton>("cancel")->click();
}

} // namespace

namespace {

TEST_F(PropertiesDialog, ThePaneOpensItsDialogsThroughTheHooks)
{
    // Registers the functions through which a pane's dialogs are opened. The hooks are shared by
    // the whole process, so they are taken out again at the end.
    Backup3DialogWindows::install();
    pane->actShowProjectProperties();
    // Calls the hook directly, after the action above has prepared the controller for the project.
    // The fixture's own window is not opened in this test.
    Backup3PaneDialogs::shared().openProperties(*pane, project, nullptr);
    // A QPointer turns null when its object is deleted, which is what the checks at the end rely
    // on.
    QPointer<Backup3PropertiesDialog> dialog = Backup3DialogWindows::propertiesDialog(*pane, nullptr);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("projectName"))->text(), QStringLiteral("Documents"));
    // One dialog a pane.
    EXPECT_EQ(Backup3DialogWindows::propertiesDialog(*pane, nullptr), dialog.data());
    // Rejecting hides the dialog but does not delete it, so it can still be asked whether it is
    // visible.
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
    QPointer<Backup3RestoreSheet> sheet = Backup3DialogWindows::restoreSheet(*pane, nullptr);
    ASSERT_TRUE(sheet);

    // The dialogs go with their pane.
    window.reset();
    // The fixture's window had to go first, as it works on this pane's controller. Its later reset
    // in TearDown then finds an empty pointer and does nothing.
    pane.reset();
    // Objects given to deleteLater are destroyed only when that event is delivered. No event loop
    // runs here, so the events are sent by hand before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
    EXPECT_FALSE(sheet);
    Backup3DialogWindows::uninstall();
    // Uninstalling must leave the shared hook empty, so that other tests start without it.
    EXPECT_FALSE(Backup3PaneDialogs::shared().openProperties);
}

} // namespace
