// The scheduler-suspend dialog: OK hands the controller a resume date the chosen period ahead of the
// moment it was pressed (none for unlimited time), Cancel changes nothing, and the menu titles follow
// the agent-state bits.
#include "IScheduleSuspendDialog.h"

#include "platform/Clock.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Receives the dialog's OK. Q_OBJECT in a .cpp file needs the .moc include at the end of the file.
class SuspendController : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void SSD_OkButton(IScheduleSuspendDialog* dialog)
    {
        ++calls;
        // The date is read during the call, so the dialog must have set it before it notifies the
        // controller.
        resumeDate = dialog->scheduleResumeDate();
    }
    int calls = 0;
    QDateTime resumeDate;
};

// Searches all descendants for the exact text and returns the first match, or null; a title with a
// mnemonic such as "&OK" would not be found.
QPushButton* buttonTitled(QWidget* window, const QString& title)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

TEST(ScheduleSuspendDialog, PeriodsGiveResumeDatesAheadOfTheMomentOfOk)
{
    // The clock is declared before the object that installs it, so it is destroyed after it.
    platform::ManualClock clock(QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC));
    platform::ScopedClock installed(&clock);
    IScheduleSuspendDialog dialog;
    QComboBox* popup = dialog.suspendSchedulingPopup();
    ASSERT_EQ(popup->count(), 8);
    const struct {
        const char* title;
        qint64 seconds; // -1: no date
    } cases[] = {{"30 minutes", 1800},  {"1 hour", 3600},      {"3 hours", 10800},  {"6 hours", 21600},
                 {"12 hours", 43200},   {"1 day", 86400},      {"3 days", 259200},  {"unlimited time", -1}};
    SuspendController controller;
    // The index ties each row to the popup entry at the same position, so the table must keep the
    // popup's order. One dialog and one controller serve all rounds, which is why the expected
    // number of calls grows with i.
    for (int i = 0; i < 8; ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(popup->itemText(i), QLatin1String(c.title));
        dialog.showWithController(&controller, true);
        EXPECT_TRUE(dialog.isScheduleEnabled());
        popup->setCurrentIndex(i);
        clock.advanceSecs(5); // the moment OK is pressed counts, not the moment the window opened
        QTest::mouseClick(buttonTitled(&dialog, QStringLiteral("OK")), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.isScheduleEnabled());
        EXPECT_EQ(controller.calls, i + 1);
        if (c.seconds < 0) {
            // Unlimited time comes last on purpose of the check: the round before left a valid
            // date three days ahead, so an invalid one here shows that the old date was cleared.
            EXPECT_FALSE(controller.resumeDate.isValid()) << c.title;
        } else {
            // In the first round the clock stands at 12:00:05 and the date must be 12:30:05, which
            // gives 1800; counting from the opening of the window would give 1795.
            EXPECT_EQ(clock.now().secsTo(controller.resumeDate), c.seconds) << c.title;
        }
    }
}

TEST(ScheduleSuspendDialog, CancelLeavesThePreviousResultInPlace)
{
    platform::ManualClock clock(QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC));
    platform::ScopedClock installed(&clock);
    IScheduleSuspendDialog dialog;
    SuspendController controller;
    dialog.showWithController(&controller, false);
    dialog.suspendSchedulingPopup()->setCurrentIndex(0);
    // Called directly, this carries out OK: it stores the date and notifies the controller, which
    // accounts for the single call expected at the end.
    dialog.okButton();
    const QDateTime first = dialog.scheduleResumeDate();
    EXPECT_EQ(clock.now().secsTo(first), 1800);
    dialog.showWithController(&controller, false);
    // Unlimited time would replace the stored date with none, so a Cancel that applied the
    // selection would be noticed.
    dialog.suspendSchedulingPopup()->setCurrentIndex(7);
    QTest::mouseClick(buttonTitled(&dialog, QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.scheduleResumeDate(), first);
    EXPECT_EQ(controller.calls, 1);
}

TEST(ScheduleSuspendDialog, WindowHangsBelowOrStandsAboveTheMouse)
{
    IScheduleSuspendDialog dialog;
    dialog.resize(300, 120);
    // The size is read back because the layout may not allow exactly 300 x 120. If it does, the
    // two expected origins are (350, 400) and (350, 280).
    const QSize size = dialog.frameGeometry().size();
    const QPoint mouse(500, 400);
    EXPECT_EQ(dialog.originForMouse(mouse, true), QPoint(500 - size.width() / 2, 400));
    EXPECT_EQ(dialog.originForMouse(mouse, false), QPoint(500 - size.width() / 2, 400 - size.height()));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Suspend Scheduler"));
}

TEST(ScheduleSuspendDialog, MenuTitlesFollowTheStateBits)
{
    // Local time keeps the expected text the same in whatever time zone the test runs.
    const QDateTime resume(QDate(2026, 12, 17), QTime(14, 5), Qt::LocalTime);
    const struct {
        qint32 state;
        const char* toggle;
        const char* comment;
    } cases[] = {{0, "Resume Scheduler", "Scheduler is not active"},
                 {2, "Resume Scheduler", "Scheduler is not active"},
                 {1, "Suspend Scheduler...", "Scheduler is active"},
                 {3, "Resume Scheduler", "Scheduler was suspended until 17 Dec 2026, 14:05:00"}};
    // Bit 1 means active and bit 2 suspended, but bit 2 counts only together with bit 1: state 2
    // reads like state 0. The resume date appears only for state 3.
    for (const auto& c : cases) {
        EXPECT_EQ(IScheduleSuspendDialog::scheduleEnabledToggleItemTitle(c.state), QLatin1String(c.toggle)) << c.state;
        EXPECT_EQ(IScheduleSuspendDialog::scheduleEnabledCommentItemTitle(c.state, resume), QString::fromUtf8(c.comment))
            << c.state;
    }
    // An invalid date and the epoch itself both stand for no date and give a null string, not
    // merely an empty one.
    EXPECT_TRUE(IScheduleSuspendDialog::generalStringFromDateTime(QDateTime()).isNull());
    EXPECT_TRUE(IScheduleSuspendDialog::generalStringFromDateTime(QDateTime::fromSecsSinceEpoch(0)).isNull());
}

} // namespace

#include "test_IScheduleSuspendDialog.moc"
