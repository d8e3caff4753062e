// The archive properties dialog and the preferences dialog as windows, driven as a user drives them:
// controls set by hand, OK or Cancel pressed, and what the project or the preferences then hold;
// pictures of both.
#include "../ArchiveDialogTestSupport.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include "ArchiveMainLink.h"
#include "ArchivePropertiesDialog.h"
#include "Backup3DestinationMenu.h"
#include "CBArchiveFileName.h"
#include "CBackupContainer.h"
#include "IQVNumberField.h"
#include "PreferencesDialog.h"
#include "ScheduleDate.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace archivetest;

namespace {

// The search matches the object name and the widget class together, so a control of the right name
// but another class is not found either. The failure message carries the name, and it is non-fatal
// because a function that returns a value cannot use ASSERT.
template <typename T>
T* control(QWidget* window, const char* name)
{
    T* widget = window->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(widget) << name;
    return widget;
}

// Chooses an item by its data value, so the tests depend neither on the order of the items nor on
// their wording.
void pick(QWidget* window, const char* popUp, int tag)
{
    auto* box = control<QComboBox>(window, popUp);
    const int index = box->findData(tag);
    // findData gives -1 when no item carries the tag. The ASSERT leaves only this helper: the
    // calling test goes on after the failure is recorded.
    ASSERT_GE(index, 0) << popUp << " " << tag;
    box->setCurrentIndex(index);
    // Qt emits activated only for a choice the user makes, not for setCurrentIndex, so the signal
    // is sent by hand for the dialog to react as it would to a real pick.
    emit box->activated(index);
}

// Each test gets a project on the "Store" volume, with a USB volume and a recorder as further
// destinations. The dialog itself is made in open(), so a test can change the project first.
class ArchivePropertiesWindowTest : public ArchiveDialogFixture {
protected:
    void SetUp() override
    {
        ArchiveDialogFixture::SetUp();
        widgettest::useBuildBundle();
        addVolume(QStringLiteral("Store"), QStringLiteral("STORE-UUID"));
        addVolume(QStringLiteral("Stick"), QStringLiteral("STICK-UUID"), LocationVolumeItem::kKindUSB);
        recorders << recorder(QStringLiteral("DVD Writer"));
        p = project(QStringLiteral("Documents"), QStringLiteral("Store"), QStringLiteral("Archives/Documents"));
        // The beep handler is set on the class, not on one field, and it captures this fixture, so
        // TearDown has to take it back before the fixture goes.
        IQVNumberFormatter::setBeep([this] { ++beeps; });
    }
    // The dialog works on raw pointers to the core and the project, so it goes first, then the
    // project, and the base fixture is torn down last.
    void TearDown() override
    {
        IQVNumberFormatter::setBeep(nullptr);
        window.reset();
        p.reset();
        ArchiveDialogFixture::TearDown();
    }
    // The core takes the project before the window opens on it, so project settings that the
    // controls should show have to be made before this call, as Screenshots does.
    void open()
    {
        window = std::make_unique<ArchivePropertiesDialog>(core.get());
        ASSERT_TRUE(core->showWindowForBackup(p.get()));
        window->openForCore();
        ASSERT_TRUE(window->isVisible());
    }
    template <typename T>
    T* c(const char* name)
    {
        return control<T>(window.get(), name);
    }

    std::unique_ptr<CBackup> p;
    std::unique_ptr<ArchivePropertiesDialog> window;
    int beeps = 0;
};

// The link is made before the dialog and is never handed it, so its answer has to follow a dialog
// that opens, changes tabs and closes later.
TEST_F(ArchivePropertiesWindowTest, TheArchiveScheduleWaitsWhileTheScheduleTabShows)
{
    // The link the program gives the hub, whose schedule tick asks it before it queues archives.
    ArchiveMainLink link(nullptr, nullptr);
    EXPECT_FALSE(link.isScheduleTabShown());
    open();
    EXPECT_FALSE(link.isScheduleTabShown());
    const int schedule = window->tabs()->count() - 1;
    ASSERT_EQ(window->tabs()->tabText(schedule), QStringLiteral("Schedule"));
    window->tabs()->setCurrentIndex(schedule);
    EXPECT_TRUE(link.isScheduleTabShown());
    window->tabs()->setCurrentIndex(1);
    EXPECT_FALSE(link.isScheduleTabShown());
    // The dialog is closed with the Schedule tab still current: a closed dialog must not hold the
    // schedule back, whatever its tab index says.
    window->tabs()->setCurrentIndex(schedule);
    window->reject();
    EXPECT_FALSE(link.isScheduleTabShown());
}

// First checks the controls for an untouched project, then changes them and compares the project
// after OK. Some steps depend on earlier ones, since a choice can enable or reveal the control
// used next.
TEST_F(ArchivePropertiesWindowTest, TheDialogWritesWhatTheControlsShow)
{
    open();
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
    EXPECT_EQ(window->tabs()->tabText(0), QStringLiteral("Destination"));
    EXPECT_EQ(c<QLineEdit>("projectName")->text(), QStringLiteral("Documents"));
    EXPECT_EQ(c<QLineEdit>("backupLocation")->text(), QStringLiteral("Archives/Documents"));
    EXPECT_EQ(c<QLabel>("destinationParamsStatus")->text(),
              QStringLiteral("Backup is available for the selected destination"));
    // Versions by default: full with the keep box ticked.
    EXPECT_TRUE(c<QRadioButton>("backupMethodFull")->isChecked());
    EXPECT_TRUE(c<QCheckBox>("keepPreviousBackups")->isChecked());
    EXPECT_FALSE(c<QCheckBox>("chkPasswordInKeychain")->isEnabled());
    EXPECT_TRUE(c<IQVNumberField>("customSizeLimit")->isHidden());

    // An incremental project has no use for the keep box, so it is disabled although it was ticked
    // for the full method.
    c<QRadioButton>("backupMethodIncremental")->click();
    EXPECT_FALSE(c<QCheckBox>("keepPreviousBackups")->isEnabled());
    c<QCheckBox>("useCompression")->click();
    // The item with tag 5 reveals the custom size field, which was hidden until now.
    pick(window.get(), "backupSizeLimit", 5);
    EXPECT_FALSE(c<IQVNumberField>("customSizeLimit")->isHidden());
    // The field counts in thousands: 2500 typed here is expected as 2500000 in the project.
    c<IQVNumberField>("customSizeLimit")->setText(QStringLiteral("2500"));
    // The keychain box was disabled at the start. Choosing an encryption enables it, and clicking
    // it before that would change nothing.
    pick(window.get(), "lstEncryption", cmAES256);
    EXPECT_TRUE(c<QCheckBox>("chkPasswordInKeychain")->isEnabled());
    c<QCheckBox>("chkPasswordInKeychain")->click();
    c<QCheckBox>("excludeInvisible")->click();
    c<QCheckBox>("useExcludePattern")->click();
    EXPECT_TRUE(c<QLineEdit>("exludePattern")->isEnabled());
    auto* pattern = c<QLineEdit>("exludePattern");
    pattern->setText(QStringLiteral("*.iso"));
    // QLineEdit emits textEdited only for typing, not for setText, so the signal is sent by hand
    // to stand for the user's edit.
    emit pattern->textEdited(pattern->text());
    c<QCheckBox>("useScheduled")->click();
    pick(window.get(), "schedulePeriodType", CBSchedDaily);
    pick(window.get(), "atTheTimeHH", 21);
    pick(window.get(), "atTheTimeMM", 45);

    window->accept();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(p->backupMethod(), quint32(bmIncremental));
    EXPECT_FALSE(p->useCompression());
    EXPECT_EQ(p->archiveSizeLimit(), 2500000u);
    EXPECT_EQ(p->encryptionMethod(), quint32(cmAES256));
    EXPECT_TRUE(p->isPasswordInKeychain());
    // Compares the whole bit set, so a filter bit switched on by mistake fails the test as well as
    // one left out.
    EXPECT_EQ(p->filterBits(), quint32(cbfExcludeInvisible | cbfExcludeByPattern));
    EXPECT_EQ(p->excludePattern(), QStringLiteral("*.iso"));
    EXPECT_TRUE(p->schedule().use);
    EXPECT_EQ(p->schedule().intervalType, quint32(CBSchedDaily));
    EXPECT_EQ(p->schedule().hour, 21);
    EXPECT_EQ(p->schedule().minute, 45);
}

// With the custom size chosen and its field empty, OK has to beep, stay open on the tab at index 1
// and leave the project's limit at 0. Cancel still closes the dialog in that state.
TEST_F(ArchivePropertiesWindowTest, AnInvalidCustomSizeBeepsAndKeepsTheDialogOpen)
{
    open();
    pick(window.get(), "backupSizeLimit", 5);
    c<IQVNumberField>("customSizeLimit")->setText(QString());
    window->accept();
    EXPECT_TRUE(window->isVisible());
    EXPECT_GE(beeps, 1);
    EXPECT_EQ(window->tabs()->currentIndex(), 1);
    EXPECT_EQ(p->archiveSizeLimit(), 0u);
    window->reject();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ArchivePropertiesWindowTest, PickingAVolumeInTheMenu)
{
    open();
    Backup3DestinationMenu* menu = window->destinationMenu();
    // The tag is looked up by the start of the title; -1 stays if no item matches, and the ASSERT
    // after the loop catches that.
    qint64 stickTag = -1;
    for (const IBackup3DestinationMenuItem& item : core->destinationMenu())
        if (item.title.startsWith(QStringLiteral("Stick")))
            stickTag = item.tag;
    ASSERT_GE(stickTag, 0);
    // The answer to the folder question has to be ready before the tag is sent. The location then
    // shows "Trips": the leading slash is dropped, as the path counts from the volume's root.
    host.chosenFolder = QStringLiteral("/Trips");
    emit menu->tagChosen(stickTag);
    EXPECT_EQ(menu->selectedTag(), stickTag);
    EXPECT_EQ(c<QLineEdit>("backupLocation")->text(), QStringLiteral("Trips"));
    EXPECT_TRUE(c<QCheckBox>("checkAutomount")->isEnabled());
    EXPECT_TRUE(c<QCheckBox>("processOnMount")->isEnabled());
    window->accept();
    EXPECT_EQ(p->location().getVolumeUUID(), QStringLiteral("STICK-UUID"));
}

// The project is filled before open() so that all four tabs have something to show in their
// pictures.
TEST_F(ArchivePropertiesWindowTest, Screenshots)
{
    p->setEncryptionMethod(cmAES256);
    p->setPasswordInKeychain(true);
    p->setArchiveSizeLimit(4580000);
    p->setFilterBits(cbfExcludeFinderData | cbfExcludeByPattern);
    p->setExcludePattern(QStringLiteral("*.tmp|*.part"));
    CBackup::Schedule schedule;
    schedule.use = true;
    schedule.intervalType = CBSchedWeekly;
    // The five lowest of the seven day bits are set, which is 31.
    schedule.weekDays = 0b0011111;
    schedule.hour = 19;
    schedule.minute = 30;
    p->setSchedule(schedule);
    p->setColor(QColor(84, 168, 255));
    open();
    window->resize(window->sizeHint());
    // The names stand in tab order, since the loop uses one index for both the tab and the
    // picture.
    const char* names[] = {"archive-properties-destination", "archive-properties-archives",
                           "archive-properties-filters", "archive-properties-schedule"};
    for (int tab = 0; tab < 4; ++tab) {
        window->tabs()->setCurrentIndex(tab);
        // Lets the pending layout and paint events of the newly shown tab run before the picture
        // is taken.
        QApplication::processEvents();
        EXPECT_FALSE(widgettest::grab(window.get(), QLatin1String(names[tab])).isNull());
    }
    window->tabs()->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_FALSE(widgettest::grabWithMenu(window.get(), window->destinationMenu(),
                                          QStringLiteral("archive-properties-destination-menu"))
                     .isNull());
}

// ---------------------------------------------------------------------------------------------
// Preferences

class FakeServices : public PreferencesDialogHost {
public:
    bool isAdminKeychainPairReadable() override { return true; }
    bool userAuthorize() override { return true; }
    void clearKeychain() override {}
    void removeAgentIfNeed() override {}
    bool isAgentWorking() override { return true; }
    void startAgent() override {}
    void sendCMWithActiveDatas() override {}
    // The update settings are kept in plain members, so a test can read back what the dialog wrote
    // without touching the real ones.
    bool automaticallyChecksForUpdates() override { return updates; }
    void setAutomaticallyChecksForUpdates(bool on) override { updates = on; }
    qint64 updateCheckInterval() override { return interval; }
    void setUpdateCheckInterval(qint64 seconds) override { interval = seconds; }
    QString chooseFolder(const QString&, const QString&) override { return folder; }
    // Answers yes at once and keeps the names it was asked about, so a test can check what would
    // be deleted.
    bool confirmClearLogs(const QString&, const QStringList& names) override
    {
        asked = names;
        return true;
    }
    void revealInFileManager(const QString&) override {}
    bool updates = true;
    // One week in seconds: 7 * 86400 = 604800. The dialog shows it as the interval item whose data
    // is 1.
    qint64 interval = 604800;
    QString folder;
    QStringList asked;
};

class PreferencesWindowTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        makeBundle({{"Pref identifier", "com.mellorin.MellorinVessora"}});
        // The application makes its support folders at start.
        CBackupContainer::checkCreateAppSupportPath();
        // The count is static and outlives each test's container, so it is set to 20 here and
        // again in TearDown; otherwise a test that picks 5 would pass that on to the next.
        CBackupContainer::setKeepLogFilesCount(20);
        core = std::make_unique<IBPreferencesController>(&container, &services);
        // No log counts as open in these tests, whatever the running program has open.
        core->setOpenLogFilesSource([] { return QStringList(); });
        window = std::make_unique<PreferencesDialog>(core.get());
        // The services are made before the window and the window needs the core built on them, so
        // they learn of it last.
        services.setWindow(window.get());
    }
    void TearDown() override
    {
        window.reset();
        core.reset();
        CBackupContainer::setKeepLogFilesCount(20);
        WorkspaceFixture::TearDown();
    }
    template <typename T>
    T* c(const char* name)
    {
        return control<T>(window.get(), name);
    }

    // The container and the services are declared before the core and the window that point to
    // them, so they are also destroyed after them.
    CBackupContainer container;
    FakeServices services;
    std::unique_ptr<IBPreferencesController> core;
    std::unique_ptr<PreferencesDialog> window;
};

TEST_F(PreferencesWindowTest, TheDialogWritesWhatTheControlsShow)
{
    // Set before setupDialog, which fills the controls from the stored preferences.
    container.setCollectLogs(true);
    window->setupDialog();
    window->show();
    EXPECT_TRUE(c<QCheckBox>("collectLogs")->isChecked());
    EXPECT_EQ(c<QComboBox>("ppbLogFileCountList")->currentData().toInt(), 20);
    EXPECT_EQ(c<QComboBox>("ppbCheckInterval")->currentData().toInt(), 1);
    EXPECT_FALSE(c<QLineEdit>("customTmpFolder")->isEnabled());

    c<QCheckBox>("hideCloneWarningCheck")->click();
    pick(window.get(), "ppbLogFileCountList", 5);
    c<QCheckBox>("chkCheckUpdateAtStart")->click();
    EXPECT_FALSE(c<QComboBox>("ppbCheckInterval")->isEnabled());
    services.folder = home();
    c<QCheckBox>("useCustomTmpFolder")->click();
    EXPECT_TRUE(c<QLineEdit>("customTmpFolder")->isEnabled());
    c<QPushButton>("btnChooseLogFolder")->click();
    EXPECT_EQ(c<QLineEdit>("logsFolder")->text(), home());
    window->accept();
    EXPECT_TRUE(container.isHideCloneWarning());
    EXPECT_EQ(CBackupContainer::getKeepLogFilesCount(), 5);
    EXPECT_FALSE(services.updates);
    EXPECT_EQ(CBackupContainer::getLogsPath(), home());
    // This switch is static too and TearDown does not reset it, so the test turns it off itself.
    CBackupContainer::setUseCustomTmpFolder(false);
}

// Puts one file with a log's name and one without into the log folder. The question must list the
// first alone, and only that one may be gone afterwards. The button acts at once, without OK.
TEST_F(PreferencesWindowTest, TheClearButtonDeletesOnlyLogFiles)
{
    const QString logs = workspace() + QStringLiteral("/Logs");
    QDir().mkpath(logs);
    ASSERT_TRUE(testsupport::writeFile(logs + QStringLiteral("/log_2026-01-02_03-04-05.txt"), "x"));
    ASSERT_TRUE(testsupport::writeFile(logs + QStringLiteral("/keep.txt"), "x"));
    window->setupDialog();
    c<QPushButton>("btnClearLogs")->click();
    EXPECT_EQ(services.asked, QStringList{QStringLiteral("log_2026-01-02_03-04-05.txt")});
    EXPECT_FALSE(QFileInfo::exists(logs + QStringLiteral("/log_2026-01-02_03-04-05.txt")));
    EXPECT_TRUE(QFileInfo::exists(logs + QStringLiteral("/keep.txt")));
}

TEST_F(PreferencesWindowTest, Screenshot)
{
    container.setCollectLogs(true);
    // The agent's state is set before setupDialog so that the picture shows these switches on.
    container.agentState().setOn(asSchedulerOn | asStatusMenuOn | asAgentUsed);
    window->setupDialog();
    window->show();
    window->resize(window->sizeHint());
    QApplication::processEvents();
    EXPECT_FALSE(widgettest::grab(window.get(), QStringLiteral("preferences")).isNull());
}

} // namespace
