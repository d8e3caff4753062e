// Next run dates of schedules: daily, weekly, monthly and every N minutes, month ends and leap
// days, and both daylight-saving changes in London and New York, with the time zone pinned.
#include "ScheduleDate.h"

#include "platform/Clock.h"

#include <QByteArray>
#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <vector>

namespace {

// Offsets are in seconds east of UTC, the unit QTimeZone takes, so New York's are negative.
constexpr int kGMT = 0;
constexpr int kBST = 3600;
constexpr int kEST = -5 * 3600;
constexpr int kEDT = -4 * 3600;

// Mask bits.
constexpr qint32 Mon = 1, Tue = 2, Wed = 4, Fri = 16, Sat = 32, Sun = 64;

// A wall-clock moment with its offset from UTC, so that both occurrences of a repeated hour can
// be named.
struct Wall {
    int y, mo, d, h, mi, s = 0, ms = 0;
    int offset = 0;

    // Uses a fixed offset and not a named zone. On 27 October 2024 London has 01:30 twice, and the
    // offset picks one: 3600 means the moment 00:30 UTC, 0 means 01:30 UTC.
    QDateTime moment() const
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone(offset));
    }
};

// One call of nextProcessDate with its expected answer. The six integers stand in the order of the
// function's parameters. Fields that a kind doesn't use are mostly 0, and some cases fill them
// with odd values to show that they are ignored.
struct Case {
    const char* name;
    const char* zone;
    Wall now;
    qint32 kind;
    qint32 monthDay;
    qint32 weekDays;
    qint32 hour;
    qint32 minute;
    qint32 interval;
    std::optional<Wall> expected; // none: no date
};

Wall at(int y, int mo, int d, int h, int mi, int offset) { return Wall{y, mo, d, h, mi, 0, 0, offset}; }
// Needed where seconds or milliseconds decide the result, as with a time that was passed one
// millisecond ago.
Wall atS(int y, int mo, int d, int h, int mi, int s, int ms, int offset)
{
    return Wall{y, mo, d, h, mi, s, ms, offset};
}

// Pins the process's time zone, the clock and the default locale for one test and puts all three
// back afterwards.
class ScheduleDateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Whether TZ was set is kept apart from its value, because an empty TZ and an unset one
        // mean different things and have to be restored differently.
        m_hadTZ = qEnvironmentVariableIsSet("TZ");
        m_oldTZ = qgetenv("TZ");
        m_oldLocale = QLocale();
        platform::Clock::setCurrent(&m_clock);
    }

    void TearDown() override
    {
        // The clock belongs to the fixture, so the global pointer must be cleared before the
        // fixture is destroyed.
        platform::Clock::setCurrent(nullptr);
        if (m_hadTZ)
            qputenv("TZ", m_oldTZ);
        else
            qunsetenv("TZ");
        // Must follow the change to TZ: the C library takes over the variable here, and later
        // tests would otherwise run in the pinned zone.
        tzset();
        QLocale::setDefault(m_oldLocale);
    }

    // Changes the zone of the whole process. It doesn't remember the old one; SetUp has saved it
    // and TearDown puts it back.
    static void pinZone(const char* zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

    // Runs a case both ways: through the clock in the pinned system zone, and with the moment and
    // the named zone given.
    void check(const Case& c)
    {
        SCOPED_TRACE(c.name);
        pinZone(c.zone);
        m_clock.set(c.now.moment());
        // This overload takes no moment and no zone: it uses the current clock and the system
        // zone, so both must be in place before the call.
        const QDateTime viaClock =
            nextProcessDate(c.kind, c.monthDay, c.weekDays, c.hour, c.minute, c.interval);
        const QTimeZone zone(c.zone);
        ASSERT_TRUE(zone.isValid());
        // The moment is passed in UTC, so the only source for the local time is the zone argument.
        // A function that fell back on the moment's own zone would give other wall-clock times.
        const QDateTime viaZone = nextProcessDate(c.kind, c.monthDay, c.weekDays, c.hour, c.minute,
                                                  c.interval, c.now.moment().toUTC(), zone);
        // A missing expectation means an invalid date from both overloads, and the comparisons
        // below don't apply.
        if (!c.expected) {
            EXPECT_FALSE(viaClock.isValid()) << viaClock.toString(Qt::ISODateWithMs).toStdString();
            EXPECT_FALSE(viaZone.isValid()) << viaZone.toString(Qt::ISODateWithMs).toStdString();
            return;
        }
        const QDateTime expected = c.expected->moment();
        ASSERT_TRUE(viaClock.isValid());
        ASSERT_TRUE(viaZone.isValid());
        // Same instant, and the same wall-clock time and offset in the schedule's zone.
        EXPECT_EQ(viaClock, expected) << viaClock.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(viaZone, expected) << viaZone.toString(Qt::ISODateWithMs).toStdString();
        // Comparing two QDateTime values compares instants only, so 01:30 BST would equal 00:30
        // GMT. Offset and wall-clock time are therefore checked on their own.
        EXPECT_EQ(viaClock.offsetFromUtc(), c.expected->offset);
        EXPECT_EQ(viaZone.offsetFromUtc(), c.expected->offset);
        EXPECT_EQ(viaClock.time(), expected.time());
        EXPECT_EQ(viaZone.time(), expected.time());
    }

    void checkAll(const std::vector<Case>& cases)
    {
        for (const Case& c : cases)
            check(c);
    }

    // Handed to the global clock by address in SetUp, so it must stay alive until TearDown clears
    // that pointer.
    platform::ManualClock m_clock;
    bool m_hadTZ = false;
    QByteArray m_oldTZ;
    QLocale m_oldLocale;
};

// These names serve twice, as the value of TZ and as the id for QTimeZone, so they have to be
// valid in both places.
constexpr const char* London = "Europe/London";
constexpr const char* NewYork = "America/New_York";

// 15 January 2024 is a Monday; 2024 is a leap year, 2023 is not. London is on GMT in winter.
const std::vector<Case> kDaily = {
    {"exact minute is due", London, at(2024, 1, 15, 9, 0, kGMT), CBSchedDaily, 0, 0, 9, 0, 0,
     at(2024, 1, 15, 9, 0, kGMT)},
    {"one second later is tomorrow", London, atS(2024, 1, 15, 9, 0, 1, 0, kGMT), CBSchedDaily, 0, 0,
     9, 0, 0, at(2024, 1, 16, 9, 0, kGMT)},
    {"one millisecond later is tomorrow", London, atS(2024, 1, 15, 9, 0, 0, 1, kGMT), CBSchedDaily,
     0, 0, 9, 0, 0, at(2024, 1, 16, 9, 0, kGMT)},
    {"a second before is today", London, atS(2024, 1, 15, 8, 59, 59, 0, kGMT), CBSchedDaily, 0, 0, 9,
     0, 0, at(2024, 1, 15, 9, 0, kGMT)},
    {"into the new year", London, at(2023, 12, 31, 23, 30, kGMT), CBSchedDaily, 0, 0, 0, 15, 0,
     at(2024, 1, 1, 0, 15, kGMT)},
    {"onto the leap day", London, at(2024, 2, 28, 10, 0, kGMT), CBSchedDaily, 0, 0, 9, 0, 0,
     at(2024, 2, 29, 9, 0, kGMT)},
    {"last minute of the day", London, at(2024, 1, 15, 23, 58, kGMT), CBSchedDaily, 0, 0, 23, 59, 0,
     at(2024, 1, 15, 23, 59, kGMT)},
    {"other fields ignored", London, at(2024, 1, 15, 10, 0, kGMT), CBSchedDaily, 99, 0, 9, 0, -7,
     at(2024, 1, 16, 9, 0, kGMT)},
};

// Unlike the daily and monthly kinds, a weekly time reached exactly counts as past: on Monday 15
// January at 09:00, a Monday 09:00 schedule moves to the 22nd. If today's time is past, the search
// goes on with the following days and wraps at Sunday, so Friday the 19th with Monday and
// Wednesday set gives Monday the 22nd. Bits outside the seven week days count for nothing, and a
// mask made only of them gives no date.
const std::vector<Case> kWeekly = {
    {"only today, time ahead", London, at(2024, 1, 15, 8, 0, kGMT), CBSchedWeekly, 0, Mon, 9, 0, 0,
     at(2024, 1, 15, 9, 0, kGMT)},
    {"only today, time reached exactly", London, at(2024, 1, 15, 9, 0, kGMT), CBSchedWeekly, 0, Mon,
     9, 0, 0, at(2024, 1, 22, 9, 0, kGMT)},
    {"only today, time past", London, at(2024, 1, 15, 12, 0, kGMT), CBSchedWeekly, 0, Mon, 9, 0, 0,
     at(2024, 1, 22, 9, 0, kGMT)},
    {"Sunday with Monday only", London, at(2024, 1, 21, 10, 0, kGMT), CBSchedWeekly, 0, Mon, 9, 0, 0,
     at(2024, 1, 22, 9, 0, kGMT)},
    {"Sunday set, time ahead", London, at(2024, 1, 21, 8, 0, kGMT), CBSchedWeekly, 0, Sun | Wed, 9,
     0, 0, at(2024, 1, 21, 9, 0, kGMT)},
    {"Sunday set, time past", London, at(2024, 1, 21, 10, 0, kGMT), CBSchedWeekly, 0, Sun | Wed, 9, 0,
     0, at(2024, 1, 24, 9, 0, kGMT)},
    {"later this week", London, at(2024, 1, 15, 10, 0, kGMT), CBSchedWeekly, 0, Mon | Fri, 9, 0, 0,
     at(2024, 1, 19, 9, 0, kGMT)},
    {"wraps into next week", London, at(2024, 1, 19, 10, 0, kGMT), CBSchedWeekly, 0, Mon | Wed, 9, 0,
     0, at(2024, 1, 22, 9, 0, kGMT)},
    {"Wednesday to Monday", London, at(2024, 1, 17, 10, 0, kGMT), CBSchedWeekly, 0, Mon, 9, 0, 0,
     at(2024, 1, 22, 9, 0, kGMT)},
    {"Saturday to Sunday", London, at(2024, 1, 20, 10, 0, kGMT), CBSchedWeekly, 0, Sun, 9, 0, 0,
     at(2024, 1, 21, 9, 0, kGMT)},
    {"Saturday set, not today", London, at(2024, 1, 16, 10, 0, kGMT), CBSchedWeekly, 0, Sat | Tue, 9,
     0, 0, at(2024, 1, 20, 9, 0, kGMT)},
    {"every day, time past", London, at(2024, 1, 21, 10, 0, kGMT), CBSchedWeekly, 0,
     kCompactWeekDaysAll, 9, 0, 0, at(2024, 1, 22, 9, 0, kGMT)},
    {"every day, time ahead", London, at(2024, 1, 17, 8, 0, kGMT), CBSchedWeekly, 0,
     kCompactWeekDaysAll, 9, 0, 0, at(2024, 1, 17, 9, 0, kGMT)},
    {"across the month end", London, at(2024, 1, 31, 10, 0, kGMT), CBSchedWeekly, 0, Tue, 9, 0, 0,
     at(2024, 2, 6, 9, 0, kGMT)},
    {"bits above Sunday ignored", London, at(2024, 1, 15, 10, 0, kGMT), CBSchedWeekly, 0, 0x80 | Mon,
     9, 0, 0, at(2024, 1, 22, 9, 0, kGMT)},
    {"empty mask", London, at(2024, 1, 15, 8, 0, kGMT), CBSchedWeekly, 0, 0, 9, 0, 0, std::nullopt},
    {"no week day in mask", London, at(2024, 1, 15, 8, 0, kGMT), CBSchedWeekly, 0, 0x80, 9, 0, 0,
     std::nullopt},
    {"only bits beyond 16", London, at(2024, 1, 15, 8, 0, kGMT), CBSchedWeekly, 0, 0x10000, 9, 0, 0,
     std::nullopt},
};

// A day the month doesn't have is moved to the month's last day, for that month only: day 31 runs
// on 29 February 2024, and after 28 February 2023 it returns to 31 March. The time counts as due
// when reached exactly, so 09:00 on the 20th still answers the same day and 09:01 answers
// February. Days outside 1 to 31 give no date and aren't adjusted.
const std::vector<Case> kMonthly = {
    {"chosen day before the time", London, at(2024, 1, 20, 8, 0, kGMT), CBSchedMonthly, 20, 0, 9, 0,
     0, at(2024, 1, 20, 9, 0, kGMT)},
    {"chosen day at the time exactly", London, at(2024, 1, 20, 9, 0, kGMT), CBSchedMonthly, 20, 0, 9,
     0, 0, at(2024, 1, 20, 9, 0, kGMT)},
    {"chosen day after the time", London, at(2024, 1, 20, 9, 1, kGMT), CBSchedMonthly, 20, 0, 9, 0, 0,
     at(2024, 2, 20, 9, 0, kGMT)},
    {"chosen day still ahead this month", London, at(2024, 1, 5, 10, 0, kGMT), CBSchedMonthly, 20, 0,
     9, 0, 0, at(2024, 1, 20, 9, 0, kGMT)},
    {"chosen day tomorrow", London, at(2024, 1, 19, 23, 0, kGMT), CBSchedMonthly, 20, 0, 9, 0, 0,
     at(2024, 1, 20, 9, 0, kGMT)},
    {"chosen day passed this month", London, at(2024, 1, 25, 10, 0, kGMT), CBSchedMonthly, 20, 0, 9,
     0, 0, at(2024, 2, 20, 9, 0, kGMT)},
    {"December to January", London, at(2024, 12, 25, 10, 0, kGMT), CBSchedMonthly, 20, 0, 9, 0, 0,
     at(2025, 1, 20, 9, 0, kGMT)},
    {"31 January to leap February", London, at(2024, 1, 31, 10, 0, kGMT), CBSchedMonthly, 31, 0, 9,
     0, 0, at(2024, 2, 29, 9, 0, kGMT)},
    {"31 January to February", London, at(2023, 1, 31, 10, 0, kGMT), CBSchedMonthly, 31, 0, 9, 0, 0,
     at(2023, 2, 28, 9, 0, kGMT)},
    {"31st on 28 February before the time", London, at(2023, 2, 28, 8, 0, kGMT), CBSchedMonthly, 31,
     0, 9, 0, 0, at(2023, 2, 28, 9, 0, kGMT)},
    {"31st on 28 February after the time", London, at(2023, 2, 28, 10, 0, kGMT), CBSchedMonthly, 31,
     0, 9, 0, 0, at(2023, 3, 31, 9, 0, kBST)},
    {"31st early in February", London, at(2024, 2, 3, 10, 0, kGMT), CBSchedMonthly, 31, 0, 9, 0, 0,
     at(2024, 2, 29, 9, 0, kGMT)},
    {"30th from 31 January", London, at(2024, 1, 31, 10, 0, kGMT), CBSchedMonthly, 30, 0, 9, 0, 0,
     at(2024, 2, 29, 9, 0, kGMT)},
    {"29th on the leap day before the time", London, at(2024, 2, 29, 8, 0, kGMT), CBSchedMonthly, 29,
     0, 9, 0, 0, at(2024, 2, 29, 9, 0, kGMT)},
    {"29th on the leap day after the time", London, at(2024, 2, 29, 10, 0, kGMT), CBSchedMonthly, 29,
     0, 9, 0, 0, at(2024, 3, 29, 9, 0, kGMT)},
    {"29th in a common February", London, at(2023, 2, 28, 8, 0, kGMT), CBSchedMonthly, 29, 0, 9, 0, 0,
     at(2023, 2, 28, 9, 0, kGMT)},
    {"29th after the common February's end", London, at(2023, 2, 28, 10, 0, kGMT), CBSchedMonthly,
     29, 0, 9, 0, 0, at(2023, 3, 29, 9, 0, kBST)},
    {"29 January to common February", London, at(2023, 1, 29, 10, 0, kGMT), CBSchedMonthly, 29, 0, 9,
     0, 0, at(2023, 2, 28, 9, 0, kGMT)},
    {"29 January to leap February", London, at(2024, 1, 29, 10, 0, kGMT), CBSchedMonthly, 29, 0, 9, 0,
     0, at(2024, 2, 29, 9, 0, kGMT)},
    {"31st in April", London, at(2024, 4, 15, 10, 0, kBST), CBSchedMonthly, 31, 0, 9, 0, 0,
     at(2024, 4, 30, 9, 0, kBST)},
    {"31st from 30 April", London, at(2024, 4, 30, 10, 0, kBST), CBSchedMonthly, 31, 0, 9, 0, 0,
     at(2024, 5, 31, 9, 0, kBST)},
    {"first of the month", London, at(2024, 1, 1, 10, 0, kGMT), CBSchedMonthly, 1, 0, 9, 0, 0,
     at(2024, 2, 1, 9, 0, kGMT)},
    {"day 0", London, at(2024, 1, 15, 8, 0, kGMT), CBSchedMonthly, 0, 0, 9, 0, 0, std::nullopt},
    {"day 32", London, at(2024, 1, 15, 8, 0, kGMT), CBSchedMonthly, 32, 0, 9, 0, 0, std::nullopt},
    {"negative day", London, at(2024, 1, 15, 8, 0, kGMT), CBSchedMonthly, -1, 0, 9, 0, 0,
     std::nullopt},
};

// The result is the current moment plus the interval, with seconds and milliseconds kept: 10:00:15
// plus 30 minutes is 10:30:15. An interval of zero or less gives the current moment itself. At the
// autumn change, 01:50 BST plus 20 minutes would be 02:10 BST, which is shown as 01:10 GMT.
const std::vector<Case> kMinutes = {
    {"thirty minutes", London, atS(2024, 1, 15, 10, 0, 15, 0, kGMT), CBSchedMinutes, 0, 0, 0, 0, 30,
     atS(2024, 1, 15, 10, 30, 15, 0, kGMT)},
    {"zero minutes is now", London, atS(2024, 1, 15, 10, 0, 15, 250, kGMT), CBSchedMinutes, 0, 0, 0,
     0, 0, atS(2024, 1, 15, 10, 0, 15, 250, kGMT)},
    {"negative minutes is now", London, at(2024, 1, 15, 10, 0, kGMT), CBSchedMinutes, 0, 0, 0, 0, -5,
     at(2024, 1, 15, 10, 0, kGMT)},
    {"across midnight", London, at(2024, 2, 28, 23, 0, kGMT), CBSchedMinutes, 0, 0, 0, 0, 90,
     at(2024, 2, 29, 0, 30, kGMT)},
    {"a day of minutes", London, at(2024, 1, 15, 10, 0, kGMT), CBSchedMinutes, 0, 0, 0, 0, 1440,
     at(2024, 1, 16, 10, 0, kGMT)},
    {"hour and minute unused", London, at(2024, 1, 15, 10, 0, kGMT), CBSchedMinutes, 0, 0, 23, 59, 10,
     at(2024, 1, 15, 10, 10, kGMT)},
    // Real minutes, not wall-clock ones, across the changes.
    {"across spring forward", London, at(2024, 3, 31, 0, 30, kGMT), CBSchedMinutes, 0, 0, 0, 0, 60,
     at(2024, 3, 31, 2, 30, kBST)},
    {"across fall back", London, at(2024, 10, 27, 1, 50, kBST), CBSchedMinutes, 0, 0, 0, 0, 20,
     at(2024, 10, 27, 1, 10, kGMT)},
};

// London: 31 March 2024 01:00 GMT jumps to 02:00 BST; 27 October 2024 02:00 BST falls back to
// 01:00 GMT. A time in the skipped hour runs that much later (01:30 -> 02:30 BST, the moment
// 01:30 GMT); a time in the repeated hour runs at its first occurrence only.
const std::vector<Case> kLondonDst = {
    {"daily 09:00 into summer time", London, at(2024, 3, 30, 10, 0, kGMT), CBSchedDaily, 0, 0, 9, 0,
     0, at(2024, 3, 31, 9, 0, kBST)},
    {"daily 09:00 into winter time", London, at(2024, 10, 26, 10, 0, kBST), CBSchedDaily, 0, 0, 9, 0,
     0, at(2024, 10, 27, 9, 0, kGMT)},
    {"daily 09:00 on the spring day", London, at(2024, 3, 31, 3, 0, kBST), CBSchedDaily, 0, 0, 9, 0, 0,
     at(2024, 3, 31, 9, 0, kBST)},
    {"daily 09:00 on the autumn day", London, at(2024, 10, 27, 3, 0, kGMT), CBSchedDaily, 0, 0, 9, 0,
     0, at(2024, 10, 27, 9, 0, kGMT)},
    {"weekly Sunday into summer time", London, at(2024, 3, 24, 10, 0, kGMT), CBSchedWeekly, 0, Sun, 9,
     0, 0, at(2024, 3, 31, 9, 0, kBST)},
    {"weekly Sunday from Saturday into summer time", London, at(2024, 3, 30, 10, 0, kGMT),
     CBSchedWeekly, 0, Sun, 9, 0, 0, at(2024, 3, 31, 9, 0, kBST)},
    {"weekly Sunday into winter time", London, at(2024, 10, 20, 10, 0, kBST), CBSchedWeekly, 0, Sun,
     9, 0, 0, at(2024, 10, 27, 9, 0, kGMT)},
    {"weekly Monday over the autumn Sunday", London, at(2024, 10, 25, 10, 0, kBST), CBSchedWeekly, 0,
     Mon, 9, 0, 0, at(2024, 10, 28, 9, 0, kGMT)},
    {"monthly into summer time", London, at(2024, 3, 10, 10, 0, kGMT), CBSchedMonthly, 5, 0, 9, 0, 0,
     at(2024, 4, 5, 9, 0, kBST)},
    {"monthly into winter time", London, at(2024, 10, 10, 10, 0, kBST), CBSchedMonthly, 5, 0, 9, 0, 0,
     at(2024, 11, 5, 9, 0, kGMT)},
    // Skipped hour.
    {"skipped time runs after the jump", London, at(2024, 3, 31, 0, 10, kGMT), CBSchedDaily, 0, 0, 1,
     30, 0, at(2024, 3, 31, 2, 30, kBST)},
    {"skipped time from just after the jump", London, at(2024, 3, 31, 2, 10, kBST), CBSchedDaily, 0,
     0, 1, 30, 0, at(2024, 3, 31, 2, 30, kBST)},
    {"skipped time at its moment exactly", London, at(2024, 3, 31, 2, 30, kBST), CBSchedDaily, 0, 0,
     1, 30, 0, at(2024, 3, 31, 2, 30, kBST)},
    {"skipped time once passed is tomorrow", London, at(2024, 3, 31, 2, 45, kBST), CBSchedDaily, 0, 0,
     1, 30, 0, at(2024, 4, 1, 1, 30, kBST)},
    {"skipped time from the day before", London, at(2024, 3, 30, 10, 0, kGMT), CBSchedDaily, 0, 0, 1,
     30, 0, at(2024, 3, 31, 2, 30, kBST)},
    {"weekly skipped time", London, at(2024, 3, 24, 10, 0, kGMT), CBSchedWeekly, 0, Sun, 1, 30, 0,
     at(2024, 3, 31, 2, 30, kBST)},
    {"monthly skipped time", London, at(2024, 3, 1, 10, 0, kGMT), CBSchedMonthly, 31, 0, 1, 30, 0,
     at(2024, 3, 31, 2, 30, kBST)},
    {"start of the skipped hour", London, at(2024, 3, 31, 0, 59, kGMT), CBSchedDaily, 0, 0, 1, 0, 0,
     at(2024, 3, 31, 2, 0, kBST)},
    {"end of the skipped hour", London, at(2024, 3, 31, 0, 59, kGMT), CBSchedDaily, 0, 0, 2, 0, 0,
     at(2024, 3, 31, 2, 0, kBST)},
    // Repeated hour.
    {"repeated time: first occurrence", London, at(2024, 10, 27, 0, 10, kBST), CBSchedDaily, 0, 0, 1,
     30, 0, at(2024, 10, 27, 1, 30, kBST)},
    {"repeated time at the first occurrence exactly", London, at(2024, 10, 27, 1, 30, kBST),
     CBSchedDaily, 0, 0, 1, 30, 0, at(2024, 10, 27, 1, 30, kBST)},
    {"repeated time does not run again", London, at(2024, 10, 27, 1, 31, kBST), CBSchedDaily, 0, 0, 1,
     30, 0, at(2024, 10, 28, 1, 30, kGMT)},
    {"repeated time from the second pass", London, at(2024, 10, 27, 1, 10, kGMT), CBSchedDaily, 0, 0,
     1, 30, 0, at(2024, 10, 28, 1, 30, kGMT)},
    {"repeated time at the second occurrence", London, at(2024, 10, 27, 1, 30, kGMT), CBSchedDaily, 0,
     0, 1, 30, 0, at(2024, 10, 28, 1, 30, kGMT)},
    {"repeated time from the day before", London, at(2024, 10, 26, 10, 0, kBST), CBSchedDaily, 0, 0,
     1, 30, 0, at(2024, 10, 27, 1, 30, kBST)},
    {"weekly repeated time once", London, at(2024, 10, 27, 1, 31, kBST), CBSchedWeekly, 0, Sun, 1, 30,
     0, at(2024, 11, 3, 1, 30, kGMT)},
    {"monthly repeated time", London, at(2024, 10, 1, 10, 0, kBST), CBSchedMonthly, 27, 0, 1, 30, 0,
     at(2024, 10, 27, 1, 30, kBST)},
};

// New York: 10 March 2024 02:00 EST jumps to 03:00 EDT; 3 November 2024 02:00 EDT falls back to
// 01:00 EST.
const std::vector<Case> kNewYorkDst = {
    {"daily 09:00 into summer time", NewYork, at(2024, 3, 9, 10, 0, kEST), CBSchedDaily, 0, 0, 9, 0, 0,
     at(2024, 3, 10, 9, 0, kEDT)},
    {"daily 09:00 into winter time", NewYork, at(2024, 11, 2, 10, 0, kEDT), CBSchedDaily, 0, 0, 9, 0,
     0, at(2024, 11, 3, 9, 0, kEST)},
    {"weekly Sunday into summer time", NewYork, at(2024, 3, 3, 10, 0, kEST), CBSchedWeekly, 0, Sun, 9,
     0, 0, at(2024, 3, 10, 9, 0, kEDT)},
    {"weekly Sunday into winter time", NewYork, at(2024, 10, 27, 10, 0, kEDT), CBSchedWeekly, 0, Sun,
     9, 0, 0, at(2024, 11, 3, 9, 0, kEST)},
    {"weekly Monday over the spring Sunday", NewYork, at(2024, 3, 8, 10, 0, kEST), CBSchedWeekly, 0,
     Mon, 9, 0, 0, at(2024, 3, 11, 9, 0, kEDT)},
    {"monthly into summer time", NewYork, at(2024, 2, 20, 10, 0, kEST), CBSchedMonthly, 15, 0, 9, 0,
     0, at(2024, 3, 15, 9, 0, kEDT)},
    {"monthly into winter time", NewYork, at(2024, 10, 20, 10, 0, kEDT), CBSchedMonthly, 15, 0, 9, 0,
     0, at(2024, 11, 15, 9, 0, kEST)},
    {"skipped time runs after the jump", NewYork, at(2024, 3, 10, 1, 0, kEST), CBSchedDaily, 0, 0, 2,
     30, 0, at(2024, 3, 10, 3, 30, kEDT)},
    {"skipped time once passed is tomorrow", NewYork, at(2024, 3, 10, 3, 45, kEDT), CBSchedDaily, 0,
     0, 2, 30, 0, at(2024, 3, 11, 2, 30, kEDT)},
    {"weekly skipped time", NewYork, at(2024, 3, 3, 10, 0, kEST), CBSchedWeekly, 0, Sun, 2, 30, 0,
     at(2024, 3, 10, 3, 30, kEDT)},
    {"repeated time: first occurrence", NewYork, at(2024, 11, 3, 0, 30, kEDT), CBSchedDaily, 0, 0, 1,
     30, 0, at(2024, 11, 3, 1, 30, kEDT)},
    {"repeated time does not run again", NewYork, at(2024, 11, 3, 1, 31, kEDT), CBSchedDaily, 0, 0, 1,
     30, 0, at(2024, 11, 4, 1, 30, kEST)},
    {"repeated time from the second pass", NewYork, at(2024, 11, 3, 1, 10, kEST), CBSchedDaily, 0, 0,
     1, 30, 0, at(2024, 11, 4, 1, 30, kEST)},
    {"monthly repeated time", NewYork, at(2024, 10, 10, 10, 0, kEDT), CBSchedMonthly, 3, 0, 1, 30, 0,
     at(2024, 11, 3, 1, 30, kEDT)},
    {"minutes across fall back", NewYork, at(2024, 11, 3, 1, 40, kEDT), CBSchedMinutes, 0, 0, 0, 0, 30,
     at(2024, 11, 3, 1, 10, kEST)},
};

// check runs each case through both overloads, so every table below tests the clock-based and the
// explicit call alike. A failure is traced by the name of its case.
TEST_F(ScheduleDateTest, Daily) { checkAll(kDaily); }
TEST_F(ScheduleDateTest, Weekly) { checkAll(kWeekly); }
TEST_F(ScheduleDateTest, Monthly) { checkAll(kMonthly); }
TEST_F(ScheduleDateTest, EveryNMinutes) { checkAll(kMinutes); }
// This table mixes the daily, weekly and monthly kinds, since each has to find the offset of the
// target day and not carry over today's.
TEST_F(ScheduleDateTest, LondonDaylightSaving) { checkAll(kLondonDst); }
// The second zone changes on other dates and at another local hour, so rules tied to London's
// 01:00 would fail here. Its last case adds 30 real minutes to 01:40 EDT and lands on 01:10 EST.
TEST_F(ScheduleDateTest, NewYorkDaylightSaving) { checkAll(kNewYorkDst); }

// The locale's first day of the week must not move any date.
TEST_F(ScheduleDateTest, SameDatesWhateverTheWeekStart)
{
    // The three locales start the week on Sunday, Monday and Saturday. Code that took its week-day
    // numbers from the locale would shift the weekly results in at least two of them.
    for (const char* locale : {"en_US", "en_GB", "ar_EG"}) {
        SCOPED_TRACE(locale);
        // The default stays in force after the loop; TearDown restores the old one.
        QLocale::setDefault(QLocale(locale));
        checkAll(kWeekly);
        checkAll(kDaily);
        checkAll(kMonthly);
    }
}

// An 09:00 schedule stays at 09:00 on every day around both changes.
TEST_F(ScheduleDateTest, DailyHourHoldsThroughTheYear)
{
    for (const char* zone : {London, NewYork}) {
        SCOPED_TRACE(zone);
        pinZone(zone);
        // Noon is past 09:00, so the first answer is 2 January, which is where expectedDay starts.
        m_clock.set(QDateTime(QDate(2024, 1, 1), QTime(12, 0), QTimeZone(zone)));
        QDate expectedDay(2024, 1, 2);
        // 2024 has 366 days, so the steps run from 2 January 2024 to 1 January 2025 and cross both
        // changes as well as the leap day.
        for (int i = 0; i < 366; ++i) {
            const QDateTime next = nextProcessDate(CBSchedDaily, 0, 0, 9, 0, 0);
            // These are ASSERTs because each step builds on the last; after one wrong date the
            // rest would only repeat the failure.
            ASSERT_TRUE(next.isValid());
            ASSERT_EQ(next.date(), expectedDay);
            ASSERT_EQ(next.time(), QTime(9, 0));
            // The run starts a few minutes after its time and asks for the next date.
            m_clock.set(next.addSecs(5 * 60));
            // Counts calendar days. Adding 86400 seconds to a moment would drift by an hour at
            // each change.
            expectedDay = expectedDay.addDays(1);
        }
    }
}

// Stepping through the autumn day run by run gives every day's 01:30 exactly once.
TEST_F(ScheduleDateTest, RepeatedHourRunsOnce)
{
    for (const char* zone : {London, NewYork}) {
        SCOPED_TRACE(zone);
        pinZone(zone);
        // Converting to QByteArray makes the comparison look at the characters; two plain char
        // pointers would be compared by address.
        const QDate autumn = QByteArray(zone) == London ? QDate(2024, 10, 27) : QDate(2024, 11, 3);
        // Noon two days earlier is past 01:30, so the first run falls on the day before the
        // change.
        m_clock.set(QDateTime(autumn.addDays(-2), QTime(12, 0), QTimeZone(zone)));
        QList<QDateTime> runs;
        QDateTime next = nextProcessDate(CBSchedDaily, 0, 0, 1, 30, 0);
        // Ends after the day that follows the change, which leaves one run on each of three days.
        while (next.date() <= autumn.addDays(1)) {
            runs.append(next);
            // The schedule check fires on the first tick at or after the date.
            m_clock.set(next.addSecs(10));
            // On the autumn day the clock now reads 01:30:10 in the first pass, and 01:30 will
            // come round again within the hour. The answer must skip that second occurrence and
            // name the next day.
            next = nextProcessDate(CBSchedDaily, 0, 0, 1, 30, 0);
        }
        // The count has to be right before the three entries are used by index; a schedule that
        // ran in both passes would give four.
        ASSERT_EQ(runs.size(), 3);
        EXPECT_EQ(runs[0].date(), autumn.addDays(-1));
        EXPECT_EQ(runs[1].date(), autumn);
        EXPECT_EQ(runs[2].date(), autumn.addDays(1));
        for (const QDateTime& run : runs)
            EXPECT_EQ(run.time(), QTime(1, 30));
        // A day apart plus the hour given back.
        EXPECT_EQ(runs[0].secsTo(runs[1]), 86400);
        // The longer gap belongs after the autumn run, 90000 seconds in all. If the run took the
        // second occurrence instead, the extra hour would appear in the gap before it.
        EXPECT_EQ(runs[1].secsTo(runs[2]), 86400 + 3600);
    }
}

// The range check applies to the minutes kind as well, although that kind ignores a valid hour and
// minute.
TEST_F(ScheduleDateTest, HourOrMinuteOutOfRangeGivesNoDateForEveryKind)
{
    pinZone(London);
    m_clock.set(QDateTime(QDate(2024, 1, 15), QTime(8, 0), QTimeZone(London)));
    struct Time {
        qint32 hour, minute;
    };
    // Each of the first four has just one value out of range, at either end, so the limits for
    // hour and minute are tested separately.
    for (const Time t : {Time{24, 0}, Time{0, 60}, Time{-1, 0}, Time{0, -1}, Time{99, 99}}) {
        for (qint32 kind = CBSchedNone; kind <= CBSchedMinutes; ++kind) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " at " << t.hour << ":" << t.minute);
            // Day 15, all week days and an interval of 10 are valid for their kinds, so for a real
            // schedule kind the time is the only reason for having no date.
            EXPECT_FALSE(nextProcessDate(kind, 15, kCompactWeekDaysAll, t.hour, t.minute, 10).isValid());
        }
    }
    // The largest valid time still works.
    EXPECT_TRUE(nextProcessDate(CBSchedDaily, 0, 0, 23, 59, 0).isValid());
}

TEST_F(ScheduleDateTest, NoScheduleOrUnknownKindGivesNoDate)
{
    pinZone(London);
    m_clock.set(QDateTime(QDate(2024, 1, 15), QTime(8, 0), QTimeZone(London)));
    // The cast gives the list a single element type, which a braced list in a range-based loop
    // needs. The other arguments are valid, so the kind alone decides.
    for (const qint32 kind : {qint32(CBSchedNone), 5, -1, 1000})
        EXPECT_FALSE(nextProcessDate(kind, 15, kCompactWeekDaysAll, 9, 0, 10).isValid()) << kind;
}

// Week-day index: Monday 0 ... Sunday 6 whatever the locale.
TEST_F(ScheduleDateTest, WeekDayIndexOfDate)
{
    for (const char* locale : {"en_US", "en_GB", "ar_EG"}) {
        SCOPED_TRACE(locale);
        QLocale::setDefault(QLocale(locale));
        // 15 January 2024 is a Monday, so adding i days must give index i, up to 6 for Sunday the
        // 21st.
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(weekDayIndexOfDate(QDate(2024, 1, 15).addDays(i)), i);
        EXPECT_EQ(weekDayIndexOfDate(QDate(2024, 2, 29)), 3); // a Thursday
    }
}

// The index of a week day is also its bit in the mask: Monday is index 0 and bit 0, Sunday index 6
// and bit 6. An expected index of -1 means that no day is set.
struct NextWeekDayCase {
    quint16 mask;
    qint16 today;
    qint16 expected;
    qint8 flag; // after starting from 0
};

// The search starts on the day after today and wraps round, so today is tried last: Monday and
// Friday set with today Monday gives 4, while Monday alone gives 0. Apart from the returned day,
// the flag becomes 1 when today's own bit is set, whichever day is returned.
TEST(ScheduleWeekDayMask, NextWeekDayInCompactWeekDays)
{
    const NextWeekDayCase cases[] = {
        {0, 3, -1, 0},                   // empty: -1, flag untouched
        {0x80, 2, -1, 0},                // nothing in bits 0..6
        {Mon, 6, 0, 0},                  // Sunday to Monday
        {Sun, 6, 6, 1},                  // Sunday only, today Sunday: itself
        {Mon, 0, 0, 1},                  // only today: itself after the wrap
        {Mon | Fri, 0, 4, 1},            // later this week first
        {Mon | Wed, 4, 0, 0},            // wraps to Monday
        {kCompactWeekDaysAll, 6, 0, 1},  // Sunday with every day: Monday
        {kCompactWeekDaysAll, 2, 3, 1},  // the next day
        {Sat | Sun, 2, 5, 0},            // Saturday before Sunday
        {Tue, 5, 1, 0},                  // Saturday to Tuesday
        {Wed, 2, 2, 1},                  // Wednesday only, today Wednesday
    };
    for (const NextWeekDayCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << " today " << c.today);
        // Reset for each case, because the function leaves the flag as it is when today isn't set
        // and a 1 would carry over.
        qint8 flag = 0;
        EXPECT_EQ(getNextWeekDayInCompactWeekDays(c.mask, c.today, flag), c.expected);
        EXPECT_EQ(flag, c.flag);
    }
}

TEST(ScheduleWeekDayMask, FlagLeftAloneWhenTodayIsNotSet)
{
    // 7 is neither 0 nor 1, so a function that cleared the flag or set it wrongly would be
    // noticed.
    qint8 flag = 7;
    EXPECT_EQ(getNextWeekDayInCompactWeekDays(0, 3, flag), -1);
    EXPECT_EQ(flag, 7);
    // A day is found here, but today is Thursday and only Monday is set. The flag reports on today
    // and not on whether the search succeeded, so it stays at 7.
    EXPECT_EQ(getNextWeekDayInCompactWeekDays(Mon, 3, flag), 0);
    EXPECT_EQ(flag, 7);
    // Set, not toggled or counted.
    flag = 1;
    // Today is Tuesday and its bit is set, so the flag is written again: toggling would give 0 and
    // counting would give 2. The returned day is Monday, reached after the wrap.
    EXPECT_EQ(getNextWeekDayInCompactWeekDays(Mon | Tue, 1, flag), 0);
    EXPECT_EQ(flag, 1);
}

} // namespace
