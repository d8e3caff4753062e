// The synchronisation and clone properties sheets as windows, driven as a user drives them: controls
// set by hand, OK or Cancel pressed, and what the project then holds; pictures of both sheets.
#include "../SynchronTestSupport.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include "ClonePropertiesDialog.h"
#include "IClonePropertiesController.h"
#include "ISynchronPropertiesController.h"
#include "PXColorButton.h"
#include "ScheduleDate.h"
#include "SynchronPropertiesDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Drives the synchronisation and clone sheets through their named controls over a project in a
// container whose one added volume is a temporary folder. Each test creates a project, builds the
// dialog on one of the two cores, hands the project to that core with showWindowFor() and only
// then calls openForCore(). OK or Cancel is then pressed and the project is read back. The helpers
// act on whatever dialog window holds, so it must be set before they are used.
class SheetWindowTest : public synchrontest::SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        widgettest::useBuildBundle();
        // A fatal failure here ends SetUp; GoogleTest then skips the test body but still runs
        // TearDown, where resetting an empty window does nothing.
        ASSERT_TRUE(m_dir.isValid());
        makeContainer();
        QDir().mkpath(m_dir.path() + QStringLiteral("/data"));
        addVolume(QStringLiteral("Data"), m_dir.path() + QStringLiteral("/data"), QStringLiteral("DATA-UUID"));
    }
    void TearDown() override
    {
        // Members live until after TearDown, so without this reset the dialog would still exist
        // while the base fixture tears down.
        window.reset();
        SynchronFixture::TearDown();
    }

    // Gives a location below the added volume's root. SetUp creates only the data folder itself,
    // so the name need not be a folder on disk.
    ILocationPtr folder(const QString& name) const
    {
        return synchrontest::folderLocation(m_dir.path() + QStringLiteral("/data/") + name);
    }
    // T cannot be deduced from the arguments, so each call has to name the widget class it
    // expects.
    template <typename T>
    T* control(const char* name) const
    {
        return widgettest::child<T>(window.get(), name);
    }
    void pick(const char* popUp, int tag) { widgettest::pick(window.get(), popUp, tag); }
    void type(const char* field, const QString& text) { widgettest::type(window.get(), field, text); }
    // Clicks only the days that are checked, because a click on an unchecked day would switch it
    // on. The buttons are found by the weekDay prefix of their object names, so a renamed button
    // would be passed over.
    void uncheckAllDays()
    {
        for (QAbstractButton* day : window->findChildren<QAbstractButton*>())
            if (day->objectName().startsWith(QLatin1String("weekDay")) && day->isChecked())
                day->click();
    }

    QTemporaryDir m_dir;
    // The cores outlive their windows.
    ISynchronPropertiesController core;
    IClonePropertiesController cloneCore;
    std::unique_ptr<SynchronSheetDialog> window;
};

TEST_F(SheetWindowTest, TheSynchronisationSheetWritesWhatTheControlsShow)
{
    ISynchron* p = container->createNewSynchronType(QStringLiteral("Documents"), kSyncTypeSynchron);
    p->setFirstLocation(folder(QStringLiteral("left")));
    p->setSecondLocation(folder(QStringLiteral("right")));
    // With a 24-hour clock the evening hour can be picked as 20 directly, with no separate half of
    // the day to set.
    core.setTwelveHourClockSource([] { return false; });
    auto* sheet = new SynchronPropertiesDialog(&core);
    // window takes ownership; the raw pointer stays in use for calls that need the synchronisation
    // sheet's own type.
    window.reset(sheet);
    // Stands in for the file panel so that nothing waits for a user. The answer of movie.mkv with
    // combine set makes the capture button add to the pattern: *.tmp becomes *.tmp|*.mkv.
    sheet->setCapturePanel([](int* rule, bool* combine) {
        *rule = 0;
        *combine = true;
        return QStringLiteral("/somewhere/movie.mkv");
    });
    ASSERT_TRUE(core.showWindowFor(p));
    sheet->openForCore();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(control<QLineEdit>("projectName")->text(), QStringLiteral("Documents"));
    // Pattern controls follow their switch.
    EXPECT_FALSE(control<QLineEdit>("exludePattern")->isEnabled());

    type("projectName", QStringLiteral("Work"));
    control<QCheckBox>("optionDelete")->setChecked(true);
    control<QCheckBox>("excludeFinderData")->click();
    control<QCheckBox>("useExcludePattern")->click();
    EXPECT_TRUE(control<QLineEdit>("exludePattern")->isEnabled());
    type("exludePattern", QStringLiteral("*.tmp"));
    control<QPushButton>("capturePattern")->click();
    EXPECT_EQ(control<QLineEdit>("exludePattern")->text(), QStringLiteral("*.tmp|*.mkv"));
    pick("excludeExtAttrs", 1);
    control<QCheckBox>("useScheduled")->click();
    EXPECT_TRUE(control<QComboBox>("schedulePeriodType")->isEnabled());
    pick("schedulePeriodType", CBSchedWeekly);
    // The days are cleared first so that weekDay4 is the one day left on, whatever the sheet
    // showed at the start.
    uncheckAllDays();
    control<QAbstractButton>("weekDay4")->click();
    pick("atTheTimeHH", 20);
    pick("atTheTimeMM", 15);
    EXPECT_TRUE(control<QCheckBox>("scheduleProcessStartIfLate")->isEnabled());
    control<QCheckBox>("scheduleProcessStartIfLate")->setChecked(false);
    // Two fixed disks: nothing to mount.
    EXPECT_FALSE(control<QCheckBox>("checkAutomount")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("firstLocationMountButton")->isEnabled());
    control<QPushButton>("ok")->click();

    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(p->name(), QStringLiteral("Work"));
    // The box was left checked, yet the option is expected to be off: the two have opposite
    // senses.
    EXPECT_FALSE(p->isOptionDelete());
    EXPECT_TRUE(p->isExcludeFinderData());
    EXPECT_TRUE(p->isExcludeByPattern());
    EXPECT_EQ(p->getExcludePattern(), QStringLiteral("*.tmp|*.mkv"));
    EXPECT_EQ(p->extendedAttrsProcessType(), 1);
    EXPECT_TRUE(p->isScheduled());
    EXPECT_EQ(p->getScheduleIntervalType(), CBSchedWeekly);
    // Checks only that some day was stored, not which bit the button stands for.
    EXPECT_NE(p->getScheduleWeekDay(), 0);
    EXPECT_EQ(p->getScheduleTimeHH(), 20);
    EXPECT_EQ(p->getScheduleTimeMM(), 15);
    EXPECT_FALSE(p->isScheduleProcessStartIfLate());
    EXPECT_TRUE(p->getNextProcessDate().isValid());
}

TEST_F(SheetWindowTest, TwelveHourClockAndCancel)
{
    ISynchron* p = container->createNewSynchronType(QStringLiteral("Evening"), kSyncTypeSynchron);
    p->setScheduled(true);
    p->setScheduleIntervalType(CBSchedDaily);
    // 15:05 has to appear as hour 3 (15 - 12) with the second half of the day chosen, which is the
    // value 1 in the AM box.
    p->setScheduleTimeHHMM(15, 5);
    core.setTwelveHourClockSource([] { return true; });
    auto* sheet = new SynchronPropertiesDialog(&core);
    window.reset(sheet);
    core.showWindowFor(p);
    window->openForCore();
    // Widgets on a tab page that is not current count as hidden even for isVisibleTo(), so the
    // schedule page must be in front before the visibility checks below mean anything.
    sheet->tabs()->setCurrentIndex(2);
    auto* hour = control<QComboBox>("atTheTimeHH");
    EXPECT_EQ(hour->count(), 12);
    EXPECT_EQ(hour->currentData().toInt(), 3);
    // The twelve entries begin with 12, not with 0 or 1.
    EXPECT_EQ(hour->itemText(0), QStringLiteral("12"));
    EXPECT_TRUE(control<QComboBox>("atTheTimeAM")->isVisibleTo(window.get()));
    EXPECT_EQ(control<QComboBox>("atTheTimeAM")->currentData().toInt(), 1);
    // The day box of a daily schedule is disabled; the interval box does not show.
    EXPECT_FALSE(control<QComboBox>("onTheDayDay")->isEnabled());
    EXPECT_FALSE(control<QComboBox>("atTheTimeInterval")->isVisibleTo(window.get()));
    type("projectName", QStringLiteral("Changed"));
    // Hour 7 differs from the stored 15 in either half of the day, so a value written despite
    // Cancel would show below.
    pick("atTheTimeHH", 7);
    control<QPushButton>("cancel")->click();
    EXPECT_EQ(p->name(), QStringLiteral("Evening"));
    EXPECT_EQ(p->getScheduleTimeHH(), 15);
    EXPECT_FALSE(core.result());
}

TEST_F(SheetWindowTest, TheCloneSheetWritesWhatTheControlsShow)
{
    ISynchron* p = container->createNewSynchronType(QStringLiteral("System copy"), kSyncTypeClone);
    p->setFirstLocation(folder(QStringLiteral("system")));
    p->setSecondLocation(folder(QStringLiteral("target")));
    // Set beforehand because the clone sheet has no control for it; if OK wrote filter values
    // anyway, the last check would catch the change.
    p->setExcludeInvisible(true);
    cloneCore.setTwelveHourClockSource([] { return false; });
    window = std::make_unique<ClonePropertiesDialog>(&cloneCore);
    cloneCore.showWindowFor(p);
    window->openForCore();
    // No filters, no run intervals.
    EXPECT_FALSE(window->findChild<QCheckBox*>(QStringLiteral("excludeInvisible")));
    // findData() returns -1 when no entry carries the value, so a negative result means minutes
    // are not offered.
    EXPECT_LT(control<QComboBox>("schedulePeriodType")->findData(CBSchedMinutes), 0);
    // A fixed destination: the mount triggers are off.
    EXPECT_FALSE(control<QCheckBox>("processOnMount")->isEnabled());
    EXPECT_FALSE(control<QCheckBox>("USBAutomount")->isEnabled());
    EXPECT_TRUE(control<QCheckBox>("startCloningWarnDialog")->isChecked());
    // The box starts checked, so this one click turns the warning off.
    control<QCheckBox>("startCloningWarnDialog")->click();
    control<QCheckBox>("useScheduled")->click();
    pick("schedulePeriodType", CBSchedMonthly);
    EXPECT_TRUE(control<QComboBox>("onTheDayDay")->isVisibleTo(window.get()));
    pick("onTheDayDay", 28);
    pick("atTheTimeHH", 3);
    control<QPushButton>("ok")->click();
    EXPECT_FALSE(p->isStartCloningWarnDialog());
    EXPECT_TRUE(p->isScheduled());
    EXPECT_EQ(p->getScheduleIntervalType(), CBSchedMonthly);
    EXPECT_EQ(p->getScheduleMonthDay(), 28);
    EXPECT_EQ(p->getScheduleTimeHH(), 3);
    EXPECT_TRUE(p->isExcludeInvisible()) << "the clone sheet leaves the filters alone";
}

TEST_F(SheetWindowTest, Screenshots)
{
    ISynchron* sync = container->createNewSynchronType(QStringLiteral("Documents"), kSyncTypeSynchron);
    sync->setFirstLocation(folder(QStringLiteral("left")));
    sync->setSecondLocation(folder(QStringLiteral("right")));
    sync->setScheduled(true);
    sync->setScheduleIntervalType(CBSchedWeekly);
    // 0x15 is binary 10101: bits 0, 2 and 4, so three days are chosen.
    sync->setScheduleWeekDay(0x15);
    sync->setScheduleTimeHHMM(21, 30);
    sync->setExcludeFinderData(true);
    sync->setExcludeByPattern(true);
    sync->setExcludePattern(QStringLiteral("*.tmp|*.bak"));
    sync->setColor(QColor(0x4c, 0xaf, 0x50));
    // No clock source is set in this test, so the hour controls in the pictures follow the cores'
    // default.
    auto* sheet = new SynchronPropertiesDialog(&core);
    window.reset(sheet);
    core.showWindowFor(sync);
    sheet->openForCore();
    sheet->adjustSize();
    // Indexed by tab number, so the names must keep the order of the tabs and there must be one
    // for each tab.
    const char* names[] = {"sync-properties-general", "sync-properties-filters", "sync-properties-schedule"};
    for (int tab = 0; tab < sheet->tabs()->count(); ++tab) {
        sheet->tabs()->setCurrentIndex(tab);
        EXPECT_FALSE(widgettest::grab(sheet, QLatin1String(names[tab])).isNull());
    }
    control<QPushButton>("cancel")->click();

    ISynchron* clone = container->createNewSynchronType(QStringLiteral("System copy"), kSyncTypeClone);
    clone->setFirstLocation(folder(QStringLiteral("system")));
    clone->setSecondLocation(folder(QStringLiteral("target")));
    clone->setScheduled(true);
    clone->setScheduleIntervalType(CBSchedMonthly);
    clone->setScheduleMonthDay(1);
    clone->setScheduleTimeHHMM(3, 0);
    // The assignment destroys the synchronisation sheet, so sheet must not be used from here on.
    window = std::make_unique<ClonePropertiesDialog>(&cloneCore);
    cloneCore.showWindowFor(clone);
    window->openForCore();
    window->adjustSize();
    EXPECT_FALSE(widgettest::grab(window.get(), QStringLiteral("clone-properties")).isNull());
    control<QPushButton>("cancel")->click();
}

} // namespace
