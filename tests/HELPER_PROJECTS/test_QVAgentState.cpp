/*
 * Checks the state that the two programs exchange: a set of bits, a stamp of the last change and
 * an optional date at which a suspended scheduler resumes. The fixture puts in a clock that moves
 * only by hand and a hook that counts changes, so stamps can be compared for exact equality. The
 * tests follow a state from its creation through bit changes and suspension to the choice between
 * two states by their stamps. The last one takes it through its dictionary form and the text form
 * of its date.
 */
#include "QVAgentState.h"

#include "platform/Clock.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0, 0), Qt::UTC);

// The clock and the hook are shared by the whole process, so every test puts in its own and takes
// them out again. GoogleTest builds a new fixture for each test, which starts the clock at kNow
// and the count at 0.
class AgentStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Clock::setCurrent(&m_clock);
        QVAgentState::setStateChangedHook([this] { ++m_changes; });
    }
    void TearDown() override
    {
        // The hook holds this fixture's address and the clock setting points at its member; left
        // in place, both would outlive the object they refer to.
        QVAgentState::setStateChangedHook(nullptr);
        platform::Clock::setCurrent(nullptr);
    }
    platform::ManualClock m_clock{kNow};
    int m_changes = 0;
};

} // namespace

TEST_F(AgentStateTest, NewStateIsEmptyAndStampedNow)
{
    const QVAgentState state = QVAgentState::agentState();
    EXPECT_EQ(state.getInt(), 0);
    EXPECT_FALSE(state.scheduleResumeDate().isValid());
    EXPECT_EQ(state.modifyInterval(), QVAgentState::intervalFromDate(kNow));
    // 2001-01-01 00:00:00 UTC is 0.
    EXPECT_EQ(QVAgentState::intervalFromDate(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)), 0.0);
    EXPECT_EQ(QVAgentState::dateFromInterval(QVAgentState::intervalFromDate(kNow)), kNow);
}

TEST_F(AgentStateTest, BitsOnAndOff)
{
    // In the start values 1 is the scheduler, 2 its suspension, 4 the menu and 8 the agent being
    // used. Bit 8 follows from the others: 13 without the menu's 4 gives 9, but 9 without the
    // scheduler's 1 gives 0, since nothing is left that uses the agent. From 15, taking out 1
    // takes 2 along and leaves 12.
    const struct {
        const char* name;
        qint32 start;
        bool on;
        qint32 bits;
        qint32 result;
    } cases[] = {
        {"menu alone makes the agent used", 0, true, asStatusMenuOn, asStatusMenuOn | asAgentUsed},
        {"scheduler alone makes the agent used", 0, true, asSchedulerOn, asSchedulerOn | asAgentUsed},
        {"menu off while the scheduler runs keeps it used", 1 | 4 | 8, false, asStatusMenuOn, asSchedulerOn | asAgentUsed},
        {"both off: not used", 1 | 8, false, asSchedulerOn, 0},
        {"scheduler off ends a suspension", 1 | 2 | 4 | 8, false, asSchedulerOn, asStatusMenuOn | asAgentUsed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVAgentState state;
        state.setModifyIntervalScheduleResumeDate(c.start, 1.0, kNow.addDays(1));
        m_clock.advanceSecs(10);
        // Read after the start state is set, so that only the one change under test is counted.
        const int before = m_changes;
        if (c.on)
            state.setOn(c.bits);
        else
            state.setOff(c.bits);
        EXPECT_EQ(state.getInt(), c.result);
        EXPECT_EQ(state.modifyInterval(), QVAgentState::nowInterval());
        EXPECT_EQ(m_changes, before + 1) << "every change runs the hook";
        // Each case starts with tomorrow as its resume date. Switching a bit on leaves the date
        // alone; switching one off clears it here, because no such case ends suspended.
        EXPECT_EQ(state.scheduleResumeDate().isValid(), (c.result & asSchedulerSuspended) != 0 || c.on);
    }
    QVAgentState state;
    EXPECT_FALSE(state.isOn(asSchedulerOn | asStatusMenuOn));
    state.setOn(asStatusMenuOn);
    // With several bits given, one of them is enough: the menu alone answers for scheduler or
    // menu.
    EXPECT_TRUE(state.isOn(asSchedulerOn | asStatusMenuOn));
}

TEST_F(AgentStateTest, SetStoresAsGiven)
{
    QVAgentState state;
    // This setter stores bits raw, where setOn would have made 9 of the 1. Tests rely on that to
    // build any start state they need.
    state.setModifyIntervalScheduleResumeDate(1, -5.0, QDateTime());
    EXPECT_EQ(state.getInt(), 1) << "bit 8 is not recomputed";
    EXPECT_EQ(state.modifyInterval(), 0.0) << "the stamp is never below 0";
}

TEST_F(AgentStateTest, ResumeDates)
{
    QVAgentState state;
    // A date already past suspends nothing and is not kept.
    state.setScheduleResumeDate(kNow.addSecs(-60));
    EXPECT_FALSE(state.isOn(asSchedulerSuspended));
    EXPECT_FALSE(state.scheduleResumeDate().isValid());

    state.setScheduleResumeDate(kNow.addSecs(3600));
    EXPECT_TRUE(state.isOn(asSchedulerOn));
    EXPECT_TRUE(state.isOn(asSchedulerSuspended));
    EXPECT_EQ(state.scheduleResumeDate(), kNow.addSecs(3600));

    m_clock.set(kNow.addSecs(3600));
    EXPECT_FALSE(state.isTimeToResumeSchedile()) << "exactly now is not yet";
    EXPECT_TRUE(state.isOn(asSchedulerSuspended));
    m_clock.advanceSecs(1);
    // Asking also acts: once the date has passed, the call itself ends the suspension and clears
    // the date. The comparison is strict, so 3600 seconds on is too early and 3601 is late enough.
    EXPECT_TRUE(state.isTimeToResumeSchedile());
    EXPECT_FALSE(state.isOn(asSchedulerSuspended));
    EXPECT_FALSE(state.scheduleResumeDate().isValid());
    EXPECT_TRUE(state.isTimeToResumeSchedile()) << "no date: the scheduler runs";

    state.setScheduleResumeDate(kNow.addDays(2));
    // Taking the date away lifts the suspension but does not switch the scheduler off.
    state.setScheduleResumeDate(QDateTime());
    EXPECT_FALSE(state.isOn(asSchedulerSuspended));
    EXPECT_TRUE(state.isOn(asSchedulerOn));
}

TEST_F(AgentStateTest, TheNewerStateWins)
{
    const struct {
        const char* name;
        double own;
        double incoming;
        bool adopted;
    } cases[] = {
        {"equal stamps adopt", 1000.5, 1000.5, true},
        {"a newer one is adopted", 1000.5, 1000.75, true},
        {"an older one is refused", 1000.5, 1000.25, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVAgentState own;
        // The two states differ in bits (13 against 11) and in resume date, so a partial adoption
        // would show. The stamps are fractions that a double holds exactly, which makes the equal
        // case truly equal.
        own.setModifyIntervalScheduleResumeDate(13, c.own, QDateTime());
        QVAgentState incoming;
        incoming.setModifyIntervalScheduleResumeDate(3 | 8, c.incoming, kNow.addDays(1));
        const QVAgentState before = own;
        EXPECT_EQ(own.adoptIfNotOlder(incoming), c.adopted);
        EXPECT_EQ(own, c.adopted ? incoming : before);
    }
}

TEST_F(AgentStateTest, DictionaryAndDateDescription)
{
    QVAgentState state;
    state.setModifyIntervalScheduleResumeDate(3 | 8, 12.5, QDateTime(QDate(2026, 12, 15), QTime(1, 18, 16), Qt::UTC));
    const QVariantMap d = state.toDictionary();
    EXPECT_EQ(d.value("State").toLongLong(), 11);
    EXPECT_EQ(d.value("ModifyInterval").toDouble(), 12.5);
    EXPECT_EQ(d.value("ScheduleResumeDate").toString(), QStringLiteral("2026-12-15 01:18:16 +0000"));

    QVAgentState read;
    ASSERT_TRUE(read.setFromDictionary(d));
    EXPECT_EQ(read, state);
    EXPECT_FALSE(read.setFromDictionary({{"ModifyInterval", 1.0}}));
    EXPECT_EQ(read, state) << "without State nothing changes";

    state.setScheduleResumeDate(QDateTime());
    // Without a date the key is left out altogether, not written with an empty value.
    EXPECT_FALSE(state.toDictionary().contains("ScheduleResumeDate"));

    // The first three texts name one instant: 02:18:16 less one hour, and 20:18:16 of the day
    // before plus five hours, are both 01:18:16 UTC. The last has the right shape but a thirteenth
    // month, and gives an invalid date like the other unreadable ones.
    const struct {
        QString text;
        QDateTime date;
    } cases[] = {
        {"2026-12-15 01:18:16 +0000", QDateTime(QDate(2026, 12, 15), QTime(1, 18, 16), Qt::UTC)},
        {"2026-12-15 02:18:16 +0100", QDateTime(QDate(2026, 12, 15), QTime(1, 18, 16), Qt::UTC)},
        {"2026-12-14 20:18:16 -0500", QDateTime(QDate(2026, 12, 15), QTime(1, 18, 16), Qt::UTC)},
        {"15 Dec 2026", QDateTime()},
        {"", QDateTime()},
        {"2026-13-15 01:18:16 +0000", QDateTime()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVAgentState::dateFromDescription(c.text), c.date) << c.text.toStdString();
}
