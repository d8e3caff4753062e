// The week-day control of the schedule dialogs: labels, and the mask read from and written to its
// buttons.
#include "ScheduleWeekDaysControl.h"

#include <QButtonGroup>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Mask bits.
constexpr quint16 Mon = 1, Tue = 2, Wed = 4, Thu = 8, Fri = 16, Sat = 32, Sun = 64;

// Seven buttons stand for the segments of the control, with group ids 0 to 6 from left to right.
// Which day a segment means depends on the default locale, which the tests change.
class ScheduleWeekDaysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A default-constructed QLocale is a copy of the current default. TearDown() puts it back,
        // so later tests do not inherit a changed locale.
        m_oldLocale = QLocale();
        // An exclusive group would let only one button be checked, while a mask can hold several
        // days.
        m_group.setExclusive(false);
        for (int segment = 0; segment < 7; ++segment) {
            auto button = std::make_unique<QPushButton>();
            button->setCheckable(true);
            m_group.addButton(button.get(), segment);
            m_buttons.push_back(std::move(button));
        }
    }

    void TearDown() override { QLocale::setDefault(m_oldLocale); }

    QStringList labels() const
    {
        QStringList texts;
        for (const auto& button : m_buttons)
            texts.append(button->text());
        return texts;
    }

    // Reads the buttons by position, with segment 0 as bit 0, without using the functions under
    // test. It gives positions, not days.
    quint16 checkedSegments() const
    {
        quint16 segments = 0;
        for (int segment = 0; segment < 7; ++segment) {
            if (m_buttons[segment]->isChecked())
                segments |= quint16(1u << segment);
        }
        return segments;
    }

    QLocale m_oldLocale;
    // The group does not own its buttons; this vector does.
    std::vector<std::unique_ptr<QPushButton>> m_buttons;
    QButtonGroup m_group;
};

TEST_F(ScheduleWeekDaysTest, ControlSundayFirst)
{
    QLocale::setDefault(QLocale("en_US"));
    fillWeekDayNamesToSC(&m_group);
    EXPECT_EQ(labels(), QStringList({"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"}));

    // With Sunday first, Sunday is segment 0 and Monday segment 1, so bits 0 and 1 give 0x03,
    // while the mask itself is 65.
    setCompactWeekDaysToSC(Mon | Sun, &m_group);
    EXPECT_EQ(checkedSegments(), 0x03);
    EXPECT_EQ(getCompactWeekDaysFromSC(&m_group), Mon | Sun);

    // Exactly the set bits: earlier selections go.
    setCompactWeekDaysToSC(Fri, &m_group);
    // Friday is segment 5 here: 1 << 5 is 0x20.
    EXPECT_EQ(checkedSegments(), 0x20);
    EXPECT_EQ(getCompactWeekDaysFromSC(&m_group), Fri);

    // The user picks Saturday (segment 6) too.
    m_buttons[6]->setChecked(true);
    EXPECT_EQ(getCompactWeekDaysFromSC(&m_group), Fri | Sat);

    setCompactWeekDaysToSC(0, &m_group);
    EXPECT_EQ(checkedSegments(), 0);
    EXPECT_EQ(getCompactWeekDaysFromSC(&m_group), 0);
}

TEST_F(ScheduleWeekDaysTest, ControlMondayFirst)
{
    // The Egyptian week starts on Saturday, yet the Monday-first layout is expected for it too.
    for (const char* locale : {"en_GB", "ar_EG"}) {
        SCOPED_TRACE(locale);
        QLocale::setDefault(QLocale(locale));
        fillWeekDayNamesToSC(&m_group);
        EXPECT_EQ(labels(), weekDayNamesForSC(1, QLocale(locale)));

        setCompactWeekDaysToSC(Mon | Sun, &m_group);
        // Monday is now segment 0 and Sunday segment 6: 0x01 | 0x40 is 0x41.
        EXPECT_EQ(checkedSegments(), 0x41);
        EXPECT_EQ(getCompactWeekDaysFromSC(&m_group), Mon | Sun);

        // 0x80 is beyond the seven day bits. It must check no button and not come back when the
        // mask is read.
        setCompactWeekDaysToSC(Wed | 0x80, &m_group);
        EXPECT_EQ(checkedSegments(), 0x04);
        EXPECT_EQ(getCompactWeekDaysFromSC(&m_group), Wed);
    }
}

// A null group and a group without buttons are both accepted: writing does nothing, and reading
// gives 0.
TEST_F(ScheduleWeekDaysTest, MissingControlOrButtonsAreHarmless)
{
    fillWeekDayNamesToSC(nullptr);
    setCompactWeekDaysToSC(Mon, nullptr);
    EXPECT_EQ(getCompactWeekDaysFromSC(nullptr), 0);

    QButtonGroup empty;
    fillWeekDayNamesToSC(&empty);
    setCompactWeekDaysToSC(Mon, &empty);
    EXPECT_EQ(getCompactWeekDaysFromSC(&empty), 0);
}

} // namespace
