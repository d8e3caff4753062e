// The headless cores of the synchronisation and clone properties sheets: what the controls show for
// a project, what OK writes back (as tables of cases), names made unique, the pattern capture, and
// the mount button, which keeps the user's edits.
#include "SynchronTestSupport.h"

#include "IClonePropertiesController.h"
#include "ISynchronPropertiesController.h"
#include "ScheduleDate.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using synchrontest::SynchronFixture;

namespace {

// Stands in for the pane that owns the sheet and notes down each callback. The lists keep call
// order, so a test reads last() for the newest call. The project pointers are only compared, never
// followed, which lets entries from earlier table rows stay in the lists.
struct RecordingSheetPane : ISynchronPropertiesPane {
    QList<QPair<bool, ISynchron*>> ended;
    QList<ISynchron*> stopped;
    int cleared = 0;
    void stopAnalyze(ISynchron* project) override { stopped << project; }
    void clearAnalyze() override { ++cleared; }
    void endSynchronPropertiesSynchron(bool ok, ISynchron* project) override { ended << qMakePair(ok, project); }
};

// Common ground for both sheets: a container, a temporary folder that serves as the root of the
// pretend volumes, the recording pane and the clock switch. The helpers use the container, so they
// may run only after SetUp.
class SheetTest : public SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        // A failed ASSERT_TRUE returns from this function only. The derived SetUp goes on and
        // builds its core, and googletest then skips the test body, so no test works without its
        // folder.
        ASSERT_TRUE(m_dir.isValid());
        makeContainer();
    }
    QString dir(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // A synchronisation project between two folders of a fixed disk.
    ISynchron* syncProject(const QString& name = QStringLiteral("Docs"))
    {
        ISynchron* p = container->createNewSynchronType(name, kSyncTypeSynchron);
        // Both folders lie below the mount point of one internal volume, so a plain project has no
        // removable and no network side. The rows about disabled mount controls depend on that
        // starting point.
        addVolumeOnce(QStringLiteral("Data"), dir(QStringLiteral("data")), QStringLiteral("DATA-UUID"),
                      LocationVolumeItem::kKindInternal);
        p->setFirstLocation(synchrontest::folderLocation(dir(QStringLiteral("data/left"))));
        p->setSecondLocation(synchrontest::folderLocation(dir(QStringLiteral("data/right"))));
        return p;
    }
    ISynchron* cloneProject(const QString& name = QStringLiteral("System copy"))
    {
        ISynchron* p = container->createNewSynchronType(name, kSyncTypeClone);
        addVolumeOnce(QStringLiteral("Data"), dir(QStringLiteral("data")), QStringLiteral("DATA-UUID"),
                      LocationVolumeItem::kKindInternal);
        // The source is the mount point itself, so the project copies from the root of the volume,
        // not from a folder inside it.
        p->setFirstLocation(synchrontest::folderLocation(dir(QStringLiteral("data"))));
        return p;
    }
    // A folder on a USB volume of the table (always removable).
    ILocationPtr usbFolder()
    {
        // The volume has to be in the table before the location is used, because the sheet judges
        // a folder by the volume it lies on.
        addVolumeOnce(QStringLiteral("Stick"), dir(QStringLiteral("stick")), QStringLiteral("STICK-UUID"),
                      LocationVolumeItem::kKindUSB);
        return synchrontest::folderLocation(dir(QStringLiteral("stick/copy")));
    }
    // Adds a volume unless one with the same UUID is already in the table. In that case the
    // existing item is returned and the name, mount point and kind passed in are ignored. Table
    // tests make a new project for each row and come here with the same UUID again and again;
    // without the search each row would add the volume once more.
    LocationVolumeItem addVolumeOnce(const QString& name, const QString& mountPoint, const QString& uuid, qint32 kind)
    {
        // mkpath also creates missing parent folders and succeeds when the folder exists, so
        // repeated calls do no harm.
        QDir().mkpath(mountPoint);
        for (const LocationVolumeItem& item : source->items)
            if (item.volumeUUID == uuid)
                return item;
        return addVolume(name, mountPoint, uuid, kind);
    }

    QTemporaryDir m_dir;
    RecordingSheetPane sheetPane;
    // False means a 24-hour clock. A test may change it at any time before it shows the sheet,
    // because the cores ask for it through a callback.
    bool twelveHours = false;
};

// ---------------------------------------------------------------------------------------------
// Synchronisation sheet

class SynchronSheetTest : public SheetTest {
protected:
    void SetUp() override
    {
        SheetTest::SetUp();
        // The core keeps working with the pane it is given here. The pane is a member of the base
        // class and so is destroyed after the core, which belongs to the derived class.
        core = std::make_unique<ISynchronPropertiesController>(&sheetPane);
        // The lambda captures the fixture, not the current value, so a test that sets twelveHours
        // after SetUp still reaches the core.
        core->setTwelveHourClockSource([this] { return twelveHours; });
    }
    std::unique_ptr<ISynchronPropertiesController> core;
};

// Every row runs the same path: prepare the stored project, show the sheet, change the form as a
// user would, press OK, then look at the project. Expectations inside an edit step check what the
// sheet shows on opening or after a handler; those in the check step look at what was stored.
TEST_F(SynchronSheetTest, OkWritesTheControlsIntoTheProject)
{
    using Form = ISynchronPropertiesForm;
    // Each row: how the project starts, what the user changes in the form, what the project holds.
    const struct {
        const char* what;
        // May be left empty when the project needs no preparation; the loop tests for that. The
        // edit and check steps are called without a test, and an empty std::function would throw
        // there.
        std::function<void(ISynchron&)> before;
        // Gets the controller as well as the form, because some edits need the handler that a
        // click on the control would call.
        std::function<void(Form&, ISynchronPropertiesController&)> edit;
        std::function<void(const ISynchron&)> check;
    } cases[] = {
        {"never delete on stores no delete option", {}, [](Form& f, auto&) { f.optionDelete = true; },
         [](const ISynchron& p) { EXPECT_FALSE(p.isOptionDelete()); }},
        {"never delete off stores the delete option", {}, [](Form& f, auto&) { f.optionDelete = false; },
         [](const ISynchron& p) { EXPECT_TRUE(p.isOptionDelete()); }},
        {"both ways: the options are disabled but still written",
         [](ISynchron& p) { p.setDirection(kSyncDirectionBoth); },
         [](Form& f, auto&) {
             // With both directions the two checks are greyed out, yet OK still takes their
             // values. The form value is the reverse of the stored one: optionDelete means "never
             // delete", so false in the form gives isOptionDelete() true.
             EXPECT_FALSE(f.optionDeleteEnabled);
             EXPECT_FALSE(f.optionConsiderModDateEnabled);
             f.optionDelete = false;
             f.optionConsiderModDate = false;
         },
         [](const ISynchron& p) {
             EXPECT_TRUE(p.isOptionDelete());
             EXPECT_FALSE(p.isOptionConsiderModDate());
         }},
        {"filters and a pattern",
         {},
         [](Form& f, auto& c) {
             f.excludeInvisible = true;
             f.excludeFinderData = true;
             f.excludeApplications = true;
             f.excludeAliases = true;
             f.excludeExtAttrs = 2;
             f.useExcludePattern = true;
             // Setting the form field alone is like ticking the box without telling the
             // controller. The handler is what enables the pattern field, as the next expectation
             // shows.
             c.changeUseExcludePattern();
             EXPECT_TRUE(f.excludePatternEnabled);
             f.excludePattern = QStringLiteral("*.tmp|*.bak");
         },
         [](const ISynchron& p) {
             EXPECT_TRUE(p.isExcludeInvisible());
             EXPECT_TRUE(p.isExcludeFinderData());
             EXPECT_TRUE(p.isExcludeApplications());
             EXPECT_TRUE(p.isExcludeAliases());
             EXPECT_EQ(p.extendedAttrsProcessType(), 2);
             EXPECT_TRUE(p.isExcludeByPattern());
             EXPECT_EQ(p.getExcludePattern(), QStringLiteral("*.tmp|*.bak"));
         }},
        {"pattern switched off stores no pattern",
         [](ISynchron& p) {
             p.setExcludeByPattern(true);
             p.setExcludePattern(QStringLiteral("*.o"));
         },
         [](Form& f, auto&) {
             // The stored pattern is shown first, then the switch goes off without its handler
             // being called. OK must therefore look at the switch itself: "*.o" is still in the
             // form but an empty pattern is stored.
             EXPECT_EQ(f.excludePattern, QStringLiteral("*.o"));
             f.useExcludePattern = false;
         },
         [](const ISynchron& p) {
             EXPECT_FALSE(p.isExcludeByPattern());
             EXPECT_TRUE(p.getExcludePattern().isEmpty());
         }},
        {"weekly without days is stored as not scheduled",
         {},
         [](Form& f, auto& c) {
             f.useScheduled = true;
             c.changeUseScheduled();
             f.schedulePeriodType = CBSchedWeekly;
             c.changeSchedulePeriodType();
             // Set after the period handler on purpose. That handler loads the stored values into
             // the form again, so a value entered before the call would be lost.
             f.weekDays = 0;
         },
         [](const ISynchron& p) {
             // A weekly schedule with no day could never fall due, so OK stores it as switched off
             // although useScheduled is true, and leaves no next date behind.
             EXPECT_FALSE(p.isScheduled());
             EXPECT_FALSE(p.getNextProcessDate().isValid());
         }},
        {"monthly on the 12th at 07:05",
         {},
         [](Form& f, auto& c) {
             f.useScheduled = true;
             c.changeUseScheduled();
             f.schedulePeriodType = CBSchedMonthly;
             c.changeSchedulePeriodType();
             EXPECT_TRUE(f.monthDayEnabled);
             // The day and time follow the two handlers for the same reason as in the weekly row:
             // switching the period may refill the form from the project.
             f.monthDay = 12;
             f.hourTag = 7;
             f.minuteTag = 5;
         },
         [](const ISynchron& p) {
             EXPECT_TRUE(p.isScheduled());
             EXPECT_EQ(p.getScheduleIntervalType(), CBSchedMonthly);
             EXPECT_EQ(p.getScheduleMonthDay(), 12);
             EXPECT_EQ(p.getScheduleTimeHH(), 7);
             EXPECT_EQ(p.getScheduleTimeMM(), 5);
             // The day is compared in local time, because the schedule is meant in local time. At
             // UTC+9, for example, 07:05 on the 12th is 22:05 on the 11th in UTC, and a check
             // without the conversion would fail there.
             EXPECT_EQ(p.getNextProcessDate().toLocalTime().date().day(), 12);
         }},
        {"every 30 minutes; the start-if-late check is disabled and stores YES",
         [](ISynchron& p) { p.setScheduleProcessStartIfLate(false); },
         [](Form& f, auto& c) {
             f.useScheduled = true;
             c.changeUseScheduled();
             f.schedulePeriodType = CBSchedMinutes;
             c.changeSchedulePeriodType();
             // With an interval in minutes the sheet swaps the time of day for the interval
             // pop-up, and a late start no longer has a meaning of its own. The stored NO is
             // replaced by YES on OK even though the user never touched that check.
             EXPECT_TRUE(f.onTheDaySeveralTimeShown);
             EXPECT_FALSE(f.onTheTimeShown);
             EXPECT_FALSE(f.startIfLateEnabled);
             f.timeInterval = 30;
         },
         [](const ISynchron& p) {
             EXPECT_EQ(p.getScheduleIntervalType(), CBSchedMinutes);
             EXPECT_EQ(p.getScheduleTimeInterval(), 30);
             EXPECT_TRUE(p.isScheduleProcessStartIfLate());
         }},
        {"an interval the pop-up does not offer shows 4 hours and stores 240",
         [](ISynchron& p) {
             p.setScheduled(true);
             p.setScheduleIntervalType(CBSchedMinutes);
             // 45 is not among the offered intervals, so the form falls back to 240, which is 4
             // times 60 minutes. Pressing OK without any edit then overwrites the stored 45.
             p.setScheduleTimeInterval(45);
         },
         [](Form& f, auto&) { EXPECT_EQ(f.timeInterval, 240); },
         [](const ISynchron& p) { EXPECT_EQ(p.getScheduleTimeInterval(), 240); }},
        {"schedule off: start-if-late shows on, disabled, and is stored",
         [](ISynchron& p) { p.setScheduleProcessStartIfLate(false); },
         [](Form& f, auto&) {
             // The project holds NO, but with the schedule off the form shows YES, and OK writes
             // what is shown. Opening the sheet and confirming it therefore changes the project.
             EXPECT_FALSE(f.startIfLateEnabled);
             EXPECT_TRUE(f.startIfLate);
         },
         [](const ISynchron& p) { EXPECT_TRUE(p.isScheduleProcessStartIfLate()); }},
        {"daily schedule keeps start-if-late as the user sets it",
         [](ISynchron& p) {
             p.setScheduled(true);
             p.setScheduleIntervalType(CBSchedDaily);
         },
         [](Form& f, auto&) {
             // The counterpart to the two rows that force YES: a daily schedule leaves the check
             // enabled, so the user's NO is stored as it is.
             EXPECT_TRUE(f.startIfLateEnabled);
             EXPECT_FALSE(f.monthDayEnabled);
             f.startIfLate = false;
         },
         [](const ISynchron& p) { EXPECT_FALSE(p.isScheduleProcessStartIfLate()); }},
        {"no removable location: run on mount is off, disabled and stored NO",
         [](ISynchron& p) { p.setProcessOnMount(true); },
         [](Form& f, auto&) {
             EXPECT_FALSE(f.processOnMountEnabled);
             EXPECT_FALSE(f.processOnMount);
             // Ticks the disabled control by force. OK still stores NO, so the locations decide
             // here and not the form value, unlike the delete and date options, which are written
             // even when disabled.
             f.processOnMount = true;
         },
         [](const ISynchron& p) { EXPECT_FALSE(p.isProcessOnMount()); }},
        {"both sides on fixed disks: no automount",
         [](ISynchron& p) { p.setFullAutomount(true); },
         [](Form& f, auto&) {
             // The project starts with automount on. Since neither side could be mounted
             // automatically, the form shows it off and a plain OK clears the stored value.
             EXPECT_FALSE(f.automountEnabled);
             EXPECT_FALSE(f.checkAutomount);
             EXPECT_FALSE(f.mountButtonEnabled);
         },
         [](const ISynchron& p) { EXPECT_FALSE(p.isFullAutomount()); }},
        {"administrator rights and colour label",
         {},
         [](Form& f, auto&) {
             f.useAdminPrivileges = true;
             f.color = QColor(Qt::red);
         },
         [](const ISynchron& p) {
             EXPECT_TRUE(p.storedUseAdminPrivileges());
             EXPECT_EQ(p.getColor(), QColor(Qt::red));
         }},
        {"an empty name keeps the old one", {}, [](Form& f, auto&) { f.projectName.clear(); },
         [](const ISynchron& p) { EXPECT_EQ(p.name(), QStringLiteral("Docs")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from a reset container and fetches its project only afterwards, so no
        // setting and no pointer is carried over from the row before.
        container->reInit();
        ISynchron* p = syncProject();
        if (c.before)
            c.before(*p);
        ASSERT_TRUE(core->showWindowFor(p));
        c.edit(core->form(), *core);
        core->clickOk();
        c.check(*p);
        ASSERT_FALSE(sheetPane.ended.isEmpty());
        EXPECT_EQ(sheetPane.ended.last(), qMakePair(true, p));
        // OK on this sheet asks the pane to stop the analysis of the same project; Cancel and the
        // clone sheet do not, as later tests check.
        EXPECT_EQ(sheetPane.stopped.last(), p);
    }
    // One call per row: a sheet that is shown and confirmed clears the analysis once, not once on
    // opening and again on closing.
    EXPECT_EQ(sheetPane.cleared, int(std::size(cases)));
}

TEST_F(SynchronSheetTest, TheClockShowsHoursAsTheLocaleCountsThem)
{
    // On a 12-hour clock the tag is the hour modulo 12 and the day period is 1 from noon on: 15
    // gives 3 and 1, 12 gives 0 and 1. The entry with tag 0 reads "12" in the afternoon and "0" in
    // the morning. The day period and title of the 24-hour row are not compared.
    const struct {
        bool twelve;
        qint16 hour;
        qint32 hourTag, dayPeriod;
        const char* zeroTitle;
    } cases[] = {
        {false, 15, 15, 0, "0"},
        {true, 15, 3, 1, "12"},
        {true, 9, 9, 0, "0"},
        {true, 12, 0, 1, "12"},
        {true, 0, 0, 0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.twelve << " " << c.hour);
        container->reInit();
        ISynchron* p = syncProject();
        p->setScheduled(true);
        p->setScheduleIntervalType(CBSchedDaily);
        p->setScheduleTimeHHMM(c.hour, 5);
        // Has to be set before the sheet is shown, since the form is filled for the clock in force
        // at that moment.
        twelveHours = c.twelve;
        core->showWindowFor(p);
        EXPECT_EQ(core->form().twelveHourClock, c.twelve);
        EXPECT_EQ(core->form().hourTag, c.hourTag);
        EXPECT_EQ(core->form().minuteTag, 5);
        if (c.twelve) {
            EXPECT_EQ(core->form().dayPeriodTag, c.dayPeriod);
            EXPECT_EQ(core->form().hourZeroTitle, QLatin1String(c.zeroTitle));
        }
        // OK gives the same hour back.
        core->clickOk();
        // Nothing was edited, so the tag and day period must add up to the hour again: 3 plus 12
        // is 15, and 0 plus 12 is 12 rather than midnight.
        EXPECT_EQ(p->getScheduleTimeHH(), c.hour);
    }
}

TEST_F(SynchronSheetTest, SwitchingThePeriodShowsTheStoredValuesAgain)
{
    ISynchron* p = syncProject();
    p->setScheduled(true);
    p->setScheduleIntervalType(CBSchedWeekly);
    // Bits 0, 2 and 4 are set, which is 21 as a number.
    p->setScheduleWeekDay(0b0010101);
    core->showWindowFor(p);
    // A reference to the core's own form, so what the handlers change shows up here without
    // fetching it again.
    ISynchronPropertiesForm& f = core->form();
    EXPECT_TRUE(f.onTheDaysShown);
    EXPECT_FALSE(f.onTheDayShown);
    // This edit, bit 6 alone, is never confirmed. Going to monthly and back reads the days from
    // the project again, so the stored 21 returns and the 64 is gone.
    f.weekDays = 0b1000000;
    f.schedulePeriodType = CBSchedMonthly;
    core->changeSchedulePeriodType();
    EXPECT_TRUE(f.onTheDayShown);
    EXPECT_FALSE(f.onTheDaysShown);
    f.schedulePeriodType = CBSchedWeekly;
    core->changeSchedulePeriodType();
    EXPECT_EQ(f.weekDays, 0b0010101);
}

TEST_F(SynchronSheetTest, CancelLeavesTheProjectAsItWas)
{
    ISynchron* p = syncProject();
    p->setExcludeInvisible(false);
    core->showWindowFor(p);
    core->form().projectName = QStringLiteral("Other");
    core->form().excludeInvisible = true;
    core->form().useScheduled = true;
    // The edits live only in the form until OK, so closing without it has nothing to undo. The
    // pane still hears that the sheet ended, with false as the answer.
    core->clickCancel();
    EXPECT_EQ(p->name(), QStringLiteral("Docs"));
    EXPECT_FALSE(p->isExcludeInvisible());
    EXPECT_FALSE(p->isScheduled());
    EXPECT_FALSE(core->result());
    EXPECT_FALSE(core->isWindowVisible());
    EXPECT_EQ(sheetPane.ended.last(), qMakePair(false, p));
    EXPECT_TRUE(sheetPane.stopped.isEmpty()) << "Cancel stops no analysis";
}

TEST_F(SynchronSheetTest, ATakenNameGetsTheSmallestFreeNumber)
{
    ISynchron* p = syncProject(QStringLiteral("Mine"));
    container->createNewSynchronType(QStringLiteral("Docs"), kSyncTypeSynchron);
    container->createNewSynchronType(QStringLiteral("Photos"), kSyncTypeClone);
    core->showWindowFor(p);
    const struct {
        const char* typed;
        const char* becomes;
    } cases[] = {
        {"Docs", "Docs1"},
        {"Mine", "Mine"},   // its own name
        {"Photos", "Photos"}, // a clone's name does not count
        {"", "Mine"},
    };
    // changeProgectName changes the form only, so the project is still called "Mine" in every row.
    // That is why "Mine" stays free for it, and why an empty field turns back into "Mine".
    for (const auto& c : cases) {
        core->form().projectName = QString::fromUtf8(c.typed);
        core->changeProgectName();
        EXPECT_EQ(core->form().projectName, QString::fromUtf8(c.becomes)) << c.typed;
    }
    // Now "Docs" and "Docs1" are both taken, so the next free name is "Docs2". The name handler is
    // not called this time: OK has to make the name unique by itself.
    container->createNewSynchronType(QStringLiteral("Docs1"), kSyncTypeSynchron);
    core->form().projectName = QStringLiteral("Docs");
    core->clickOk();
    EXPECT_EQ(p->name(), QStringLiteral("Docs2"));
}

TEST_F(SynchronSheetTest, CapturedPatternsFollowTheRule)
{
    ISynchron* p = syncProject();
    core->showWindowFor(p);
    // Rule 0 keeps the extension, rule 1 the base name and rule 2 the whole file name. Combining
    // joins the new pattern to the field with "|", adds no separator to an empty field and does
    // not repeat a pattern already there. Without combining the field is replaced. An unknown rule
    // such as 5 returns false and leaves the field alone.
    const struct {
        const char* field;
        const char* path;
        int rule;
        bool combine;
        const char* result;
        bool captured;
    } cases[] = {
        {"notes.txt", "/home/u/report.pdf", 2, true, "notes.txt|report.pdf", true},
        {"notes.txt", "/home/u/report.pdf", 2, false, "report.pdf", true},
        {"report.pdf", "/home/u/report.pdf", 2, true, "report.pdf", true},
        {"", "/home/u/report.pdf", 0, true, "*.pdf", true},
        {"", "/home/u/folder", 0, true, "*.", true},
        {"", "/home/u/report.pdf", 1, true, "report.*", true},
        {"keep", "/home/u/report.pdf", 5, true, "keep", false},
    };
    for (const auto& c : cases) {
        core->form().excludePattern = QString::fromUtf8(c.field);
        EXPECT_EQ(core->captureExcludePattern(QString::fromUtf8(c.path), c.rule, c.combine), c.captured);
        EXPECT_EQ(core->form().excludePattern, QString::fromUtf8(c.result)) << c.path << " " << c.rule;
        // This holds for the refused rule 5 as well: the number is remembered whether or not a
        // pattern was captured.
        EXPECT_EQ(core->captureRule(), c.rule) << "the next capture preselects the rule";
    }
}

TEST_F(SynchronSheetTest, LocationsDecideTheMountControls)
{
    ISynchron* p = syncProject();
    // A network share given by URL, mounted: automount possible, nothing to mount now.
    const QString url = QStringLiteral("smb://server/Docs");
    addVolumeOnce(QStringLiteral("Docs"), dir(QStringLiteral("share")), QStringLiteral("SHARE-UUID"),
                  LocationVolumeItem::kKindNetwork);
    // The device must equal the URL of the location, which is how the share is found to be
    // mounted. Taking the last item works because SHARE-UUID is new in the table here; for a known
    // UUID addVolumeOnce adds nothing, and the last item could be another volume.
    source->items.last().device = url;
    ILocationPtr share = shareLocation(url, QStringLiteral("Docs"));
    p->setSecondLocation(share);
    core->showWindowFor(p);
    EXPECT_TRUE(share->isActive());
    EXPECT_TRUE(core->form().automountEnabled);
    EXPECT_FALSE(core->form().mountButtonEnabled);
    // Not mounted: the mount button is offered.
    removeVolume(QStringLiteral("SHARE-UUID"));
    // The sheet is shown again after each change to the volumes or the project, so that the
    // controls are worked out anew.
    core->showWindowFor(p);
    // The first side is still a folder on the internal disk, so the unmounted share alone is
    // enough to enable the button.
    EXPECT_TRUE(core->form().mountButtonEnabled);
    EXPECT_FALSE(core->form().checkAutomount);
    p->setFullAutomount(true);
    core->showWindowFor(p);
    EXPECT_TRUE(core->form().checkAutomount);
    // A removable USB side offers the run on mount.
    p->setSecondLocation(usbFolder());
    core->showWindowFor(p);
    // One removable side is enough: the other one remains on the internal disk.
    EXPECT_TRUE(core->form().processOnMountEnabled);
    EXPECT_TRUE(core->form().automountEnabled);
}

TEST_F(SynchronSheetTest, TheMountButtonKeepsTheUsersEdits)
{
    ISynchron* p = syncProject();
    // The top-level domain .invalid is reserved and never resolves, so the mount attempt cannot
    // reach a real server.
    ILocationPtr share = shareLocation(QStringLiteral("smb://nowhere.invalid/Docs"), QStringLiteral("Docs"));
    p->setSecondLocation(share);
    core->showWindowFor(p);
    ASSERT_TRUE(core->form().mountButtonEnabled);
    ISynchronPropertiesForm& f = core->form();
    f.projectName = QStringLiteral("Edited");
    f.excludeInvisible = true;
    f.useExcludePattern = true;
    f.excludePattern = QStringLiteral("*.tmp");
    f.checkAutomount = true;
    f.useScheduled = true;
    // The share cannot be mounted here; either way only the location controls follow.
    core->firstLocationMountClick();
    // The project is still named "Docs" at this point. If the mount click filled the whole form
    // from the project again, this and the other edits would be lost.
    EXPECT_EQ(f.projectName, QStringLiteral("Edited"));
    EXPECT_TRUE(f.excludeInvisible);
    EXPECT_EQ(f.excludePattern, QStringLiteral("*.tmp"));
    EXPECT_TRUE(f.checkAutomount);
    EXPECT_TRUE(f.useScheduled);
    // A volume change while the sheet shows keeps them as well.
    int redraws = 0;
    core->setFormChangedListener([&redraws] { ++redraws; });
    // One device change gives exactly one redraw, and it refreshes the location controls without
    // reading the rest of the project again.
    core->eventDeviceListChanged();
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(f.projectName, QStringLiteral("Edited"));
    core->clickOk();
    EXPECT_EQ(p->name(), QStringLiteral("Edited"));
    EXPECT_TRUE(p->isFullAutomount());
    // Closed: volume changes no longer touch the form.
    core->eventDeviceListChanged();
    // Still 1, so neither OK nor the event after it called the listener.
    EXPECT_EQ(redraws, 1);
}

// ---------------------------------------------------------------------------------------------
// Clone sheet

class CloneSheetTest : public SheetTest {
protected:
    void SetUp() override
    {
        SheetTest::SetUp();
        core = std::make_unique<IClonePropertiesController>(&sheetPane);
        core->setTwelveHourClockSource([this] { return twelveHours; });
    }
    std::unique_ptr<IClonePropertiesController> core;
};

// The source is an internal volume in every row, so the differences come from the destination
// alone.
TEST_F(CloneSheetTest, TheDestinationDecidesTheMountTriggers)
{
    enum Destination { RemovableUSB, Fixed, NetworkOld, NetworkURL };
    const struct {
        const char* what;
        Destination destination;
        bool enabled;
    } cases[] = {
        {"removable USB volume", RemovableUSB, true},
        {"internal disk", Fixed, false},
        {"network volume", NetworkOld, true},
        {"network volume by URL", NetworkURL, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        container->reInit();
        // Takes away the stick that an earlier row added, so a row without a USB destination does
        // not run with one in the table. usbFolder() adds it again when needed.
        source->items.removeIf([](const LocationVolumeItem& item) { return item.volumeUUID == "STICK-UUID"; });
        ISynchron* p = cloneProject();
        switch (c.destination) {
        case RemovableUSB:
            p->setSecondLocation(usbFolder());
            break;
        case Fixed:
            p->setSecondLocation(synchrontest::folderLocation(dir(QStringLiteral("data/target"))));
            break;
        case NetworkOld:
        case NetworkURL: {
            ILocationPtr share = shareLocation(QStringLiteral("smb://server/Clone"), QStringLiteral("Clone"));
            // Both network rows use the same share and differ only in the device type set here;
            // the sheet has to treat the two types alike.
            share->setDeviceType(c.destination == NetworkOld ? ldtNetwork : ldtNetworkURL);
            p->setSecondLocation(share);
            break;
        }
        }
        // Both triggers are stored as YES before the sheet opens, so a NO found afterwards can
        // only come from OK.
        p->setProcessOnMount(true);
        p->setUSBAutomountForProcess(true);
        core->showWindowFor(p);
        EXPECT_EQ(core->form().processOnMountEnabled, c.enabled);
        EXPECT_EQ(core->form().USBAutomountEnabled, c.enabled);
        // Differs from the synchronisation sheet, which shows the check as off when it is
        // disabled. Here an internal disk still shows the stored YES, greyed out, and OK then
        // stores NO.
        EXPECT_TRUE(core->form().processOnMount) << "shows what is stored";
        core->clickOk();
        EXPECT_EQ(p->isProcessOnMount(), c.enabled);
        EXPECT_EQ(p->isUSBAutomountForProcess(), c.enabled);
    }
}

TEST_F(CloneSheetTest, OkWritesTheControlsAndLeavesTheFilters)
{
    using Form = ISynchronPropertiesForm;
    const struct {
        const char* what;
        std::function<void(ISynchron&)> before;
        std::function<void(Form&, IClonePropertiesController&)> edit;
        std::function<void(const ISynchron&)> check;
    } cases[] = {
        {"start warning off", {}, [](Form& f, auto&) { f.startCloningWarnDialog = false; },
         [](const ISynchron& p) { EXPECT_FALSE(p.isStartCloningWarnDialog()); }},
        {"start warning on again", [](ISynchron& p) { p.setStartCloningWarnDialog(false); },
         [](Form& f, auto&) {
             EXPECT_FALSE(f.startCloningWarnDialog);
             f.startCloningWarnDialog = true;
         },
         [](const ISynchron& p) { EXPECT_TRUE(p.isStartCloningWarnDialog()); }},
        {"the filters of the project survive",
         [](ISynchron& p) {
             p.setExcludeInvisible(true);
             p.setExcludeByPattern(true);
             p.setExcludePattern(QStringLiteral("*.iso"));
         },
         [](Form& f, auto&) {
             // The filter controls are disabled on this sheet. The row changes them in the form
             // all the same, to prove that OK does not write them: the project keeps "*.iso" and
             // both switches.
             EXPECT_FALSE(f.filtersEnabled);
             f.excludeInvisible = false;
             f.useExcludePattern = false;
             f.excludePattern.clear();
         },
         [](const ISynchron& p) {
             EXPECT_TRUE(p.isExcludeInvisible());
             EXPECT_TRUE(p.isExcludeByPattern());
             EXPECT_EQ(p.getExcludePattern(), QStringLiteral("*.iso"));
         }},
        {"never delete", {}, [](Form& f, auto&) { f.optionDelete = true; },
         [](const ISynchron& p) { EXPECT_FALSE(p.isOptionDelete()); }},
        {"schedule off stores start-if-late YES", [](ISynchron& p) { p.setScheduleProcessStartIfLate(false); },
         [](Form& f, auto&) {
             EXPECT_FALSE(f.startIfLateEnabled);
             EXPECT_TRUE(f.startIfLate);
         },
         [](const ISynchron& p) { EXPECT_TRUE(p.isScheduleProcessStartIfLate()); }},
        {"weekly on Monday at 22:30 on a 12-hour clock",
         {},
         [](Form& f, auto& c) {
             f.useScheduled = true;
             c.changeUseScheduled();
             f.schedulePeriodType = CBSchedWeekly;
             c.changeSchedulePeriodType();
             EXPECT_TRUE(f.onTheDaysShown);
             EXPECT_TRUE(f.onTheTimeShown);
             // Bit 0 stands for Monday. The check on the next date confirms it, as
             // QDate::dayOfWeek() gives 1 for Monday.
             f.weekDays = 1;
             f.hourTag = 10;
             // The second half of the day adds 12 to the hour tag, so 10 is stored as 22.
             f.dayPeriodTag = 1;
             f.minuteTag = 30;
         },
         [](const ISynchron& p) {
             EXPECT_TRUE(p.isScheduled());
             EXPECT_EQ(p.getScheduleWeekDay(), 1);
             EXPECT_EQ(p.getScheduleTimeHH(), 22);
             EXPECT_EQ(p.getScheduleTimeMM(), 30);
             EXPECT_EQ(p.getNextProcessDate().toLocalTime().date().dayOfWeek(), 1);
         }},
        {"colour label", {}, [](Form& f, auto&) { f.color = QColor(Qt::blue); },
         [](const ISynchron& p) { EXPECT_EQ(p.getColor(), QColor(Qt::blue)); }},
    };
    // Applies to all rows and must come before the first sheet is shown. Only the weekly row
    // enters a time, so the others do not depend on it.
    twelveHours = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        container->reInit();
        ISynchron* p = cloneProject();
        p->setSecondLocation(synchrontest::folderLocation(dir(QStringLiteral("data/target"))));
        if (c.before)
            c.before(*p);
        ASSERT_TRUE(core->showWindowFor(p));
        // The clone sheet offers no interval in minutes, unlike the synchronisation sheet, so the
        // forced start-if-late value of that period cannot arise here.
        EXPECT_EQ(core->schedulePeriodTags(), (QList<qint32>{CBSchedDaily, CBSchedWeekly, CBSchedMonthly}));
        c.edit(core->form(), *core);
        core->clickOk();
        c.check(*p);
        EXPECT_EQ(sheetPane.ended.last(), qMakePair(true, p));
    }
    // Checked after the loop, so it covers the OK of every row.
    EXPECT_TRUE(sheetPane.stopped.isEmpty()) << "a clone has no analysis to stop";
}

TEST_F(CloneSheetTest, NamesAreUniqueAmongClonesOnly)
{
    container->createNewSynchronType(QStringLiteral("Disk"), kSyncTypeClone);
    container->createNewSynchronType(QStringLiteral("Mirror"), kSyncTypeSynchron);
    ISynchron* p = cloneProject(QStringLiteral("Copy"));
    core->showWindowFor(p);
    core->form().projectName = QStringLiteral("Disk");
    core->changeProgectName();
    EXPECT_EQ(core->form().projectName, QStringLiteral("Disk1"));
    core->form().projectName = QStringLiteral("Mirror");
    // "Mirror" belongs to a synchronisation project and so stays free for a clone. The name
    // handler is skipped, which shows that the check made by OK itself also looks at clones only.
    core->clickOk();
    EXPECT_EQ(p->name(), QStringLiteral("Mirror"));
}

} // namespace
