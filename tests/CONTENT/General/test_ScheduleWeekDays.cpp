// The week-day segments of the schedule dialogs: layout after the locale's first day of the week,
// labels, and the mask of a set of segments (the control itself: test_ScheduleWeekDaysControl).
#include "ScheduleWeekDays.h"

#include <gtest/gtest.h>

namespace {

// Mask bits.
constexpr quint16 Mon = 1, Tue = 2, Wed = 4, Thu = 8, Fri = 16, Sat = 32, Sun = 64;

// Some tests replace the default QLocale, which is shared by the whole process, so the fixture
// saves it before each test and puts it back afterwards. Without that, a later test that relies on
// the default would depend on the order of execution.
class ScheduleWeekDaysTest : public ::testing::Test {
protected:
    void SetUp() override { m_oldLocale = QLocale(); }
    void TearDown() override { QLocale::setDefault(m_oldLocale); }

    QLocale m_oldLocale;
};

TEST_F(ScheduleWeekDaysTest, FirstWeekdayIndexFollowsTheLocale)
{
    struct Case {
        const char* locale;
        int index;
    };
    // The index is 0 for the Sunday-first layout and 1 for the Monday-first one. There is no third
    // layout, so a locale whose week starts on Saturday also expects 1.
    const Case cases[] = {
        {"en_US", 0}, // Sunday
        {"he_IL", 0}, // Sunday
        {"ja_JP", 0}, // Sunday
        {"en_GB", 1}, // Monday
        {"de_DE", 1}, // Monday
        {"ar_EG", 1}, // Saturday: the Monday-first layout
        {"fa_IR", 1}, // Saturday
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(getFirstWeekdayIndex(QLocale(c.locale)), c.index);
        // The overload without an argument must read the current default, so the default changes
        // with each row and both calls have to agree.
        QLocale::setDefault(QLocale(c.locale));
        EXPECT_EQ(getFirstWeekdayIndex(), c.index);
    }
}

TEST_F(ScheduleWeekDaysTest, SegmentOfEachBit)
{
    // Sunday first: Monday..Saturday are segments 1..6, Sunday is segment 0.
    const int sundayFirst[7] = {1, 2, 3, 4, 5, 6, 0};
    // Bit 0 is Monday and bit 6 is Sunday. With index 0 the segment is (bit + 1) % 7, so Sunday's
    // bit 6 wraps to segment 0; with index 1 segment and bit are equal.
    for (int bit = 0; bit < 7; ++bit) {
        SCOPED_TRACE(bit);
        EXPECT_EQ(segmentForWeekDayBit(bit, 0), sundayFirst[bit]);
        EXPECT_EQ(segmentForWeekDayBit(bit, 1), bit);
        EXPECT_EQ(weekDayBitForSegment(sundayFirst[bit], 0), bit);
        EXPECT_EQ(weekDayBitForSegment(bit, 1), bit);
    }
    // Values outside 0..6 give -1 in both directions and both layouts, so a caller must check the
    // result before shifting by it.
    for (const int outside : {-1, 7, 100}) {
        EXPECT_EQ(segmentForWeekDayBit(outside, 0), -1);
        EXPECT_EQ(segmentForWeekDayBit(outside, 1), -1);
        EXPECT_EQ(weekDayBitForSegment(outside, 0), -1);
        EXPECT_EQ(weekDayBitForSegment(outside, 1), -1);
    }
}

TEST_F(ScheduleWeekDaysTest, MaskAndSegmentsRoundTrip)
{
    struct Case {
        quint16 mask;
        quint16 sundayFirst;
        quint16 mondayFirst;
    };
    // Tue | Thu | Sat is 2 + 8 + 32 = 0x2A, which Monday-first keeps. Sunday-first moves each bit
    // up by one, giving 0x54, while Sun (0x40) wraps round to 0x01.
    const Case cases[] = {
        {0, 0, 0},
        {Mon, 0x02, 0x01},
        {Sun, 0x01, 0x40},
        {Sat, 0x40, 0x20},
        {Mon | Sun, 0x03, 0x41},
        {Tue | Thu | Sat, 0x54, 0x2A},
        {Mon | Tue | Wed | Thu | Fri, 0x3E, 0x1F},
        {0x7F, 0x7F, 0x7F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(segmentsFromCompactWeekDays(c.mask, 0), c.sundayFirst);
        EXPECT_EQ(segmentsFromCompactWeekDays(c.mask, 1), c.mondayFirst);
        EXPECT_EQ(compactWeekDaysFromSegments(c.sundayFirst, 0), c.mask);
        EXPECT_EQ(compactWeekDaysFromSegments(c.mondayFirst, 1), c.mask);
    }
    // Covers each of the 128 possible day sets, so no two sets can share a segment mask within one
    // layout.
    for (quint16 mask = 0; mask < 128; ++mask) {
        for (const int index : {0, 1})
            EXPECT_EQ(compactWeekDaysFromSegments(segmentsFromCompactWeekDays(mask, index), index), mask);
    }
    // Bits above Sunday do not reach a segment.
    EXPECT_EQ(segmentsFromCompactWeekDays(0xFF80, 1), 0);
}

TEST_F(ScheduleWeekDaysTest, NamesInLayoutOrderCutToTwo)
{
    struct Case {
        const char* locale;
        int index;
        QStringList names;
    };
    // The order follows the index and not the locale: en_US with index 1 still starts on Monday.
    // The locale only supplies the names.
    const Case cases[] = {
        {"en_US", 0, {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"}},
        {"en_US", 1, {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"}},
        {"en_GB", 1, {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"}},
        {"de_DE", 1, {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"}},
        // Names of one or two characters stay whole.
        {"ja_JP", 0, {"日", "月", "火", "水", "木", "金", "土"}},
        {"zh_CN", 1, {"周一", "周二", "周三", "周四", "周五", "周六", "周日"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << " " << c.index);
        EXPECT_EQ(weekDayNamesForSC(c.index, QLocale(c.locale)), c.names);
    }
}

} // namespace
