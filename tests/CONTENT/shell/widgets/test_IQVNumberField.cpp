// The number field driven by keys as a user types: keystrokes that keep a number are taken (even out
// of the bounds), others beep and leave the text; deleting is always taken; leaving the field is
// refused while it holds no number; an edit that ends brings the number into the bounds. And the
// texts and values the owners set and read, in two locales.
#include "IQVNumberField.h"
#include "IQVNumberFormat.h"

#include "WidgetTestSupport.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Fixed locales keep the expected texts apart from the machine's own settings: the same value
// reads "2.3" in the first and "2,3" in the second.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

// A window holds the number field and a plain line edit, so focus has somewhere to go when an edit
// ends. Two counters, fed by the beep hook and the field's action, let the tests tell a refused
// key from one reported to the owner.
class NumberField : public ::testing::Test {
protected:
    void SetUp() override
    {
        IQVNumberFormatter::setBeep([this] { ++beeps; });
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        field = new IQVNumberField(window.get());
        field->setLocale(kEnglish);
        other = new QLineEdit(window.get());
        layout->addWidget(field);
        layout->addWidget(other);
        field->setDelegate(window.get());
        field->setAction([this](IQVNumberField*) { ++ownerCalls; });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        // A widget reports hasFocus() only in the active window, so every focus check below
        // depends on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // The hook is static and its lambda holds this fixture's address, so it is cleared before the
    // fixture is destroyed.
    void TearDown() override { IQVNumberFormatter::setBeep(nullptr); }

    // Puts the cursor behind the text and zeroes both counters last, so that what setting values
    // and taking focus caused is not counted with the keys that follow.
    void focusField()
    {
        field->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([this] { return field->hasFocus(); }));
        // QLineEdit selects its whole text on Tab focus. With the selection left, typing "5" into
        // "12" would give "5" and not "125".
        field->end(false);
        beeps = 0;
        ownerCalls = 0;
    }

    std::unique_ptr<QWidget> window;
    // Both widgets belong to the window, which deletes them; these pointers only observe.
    IQVNumberField* field = nullptr;
    QLineEdit* other = nullptr;
    int beeps = 0;
    int ownerCalls = 0;
};

TEST_F(NumberField, KeystrokeTable)
{
    // In each row beeps is also the number of refused keys. Floats start with one decimal, so 4
    // stands as "4.0" and typing "1" gives "4.01".
    const struct {
        bool integerMode;
        double min, max, start;
        const char* keys;
        const char* shown;
        int beeps;
    } cases[] = {
        {true, 1, 100, 12, "5", "125", 0},   // above the maximum may be typed
        {true, 1, 100, 12, ".", "12", 1},    // a decimal separator is not part of an integer
        {true, 1, 100, 12, "a", "12", 1},    // nor a letter
        {true, 1, 100, 12, "7a8", "1278", 1},
        {false, 0, 100, 2.5, "7", "2.57", 0},
        {false, 0, 100, 3, "", "3.0", 0},
        {false, 0, 100, 3, "x", "3.0", 1},
        {false, -10, 10, 4, "1", "4.01", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // One field serves all rows, so each row sets its own mode and bounds before its value.
        if (c.integerMode) {
            field->setIntModeMin(qint64(c.min), qint64(c.max));
            field->setIntegerValue(qint64(c.start));
        } else {
            field->setFloatModeMin(c.min, c.max);
            field->setFloatValue(c.start);
        }
        focusField();
        QTest::keyClicks(field, QLatin1String(c.keys));
        EXPECT_EQ(field->text(), QLatin1String(c.shown));
        EXPECT_EQ(beeps, c.beeps);
        // Each key either beeps or calls the owner once: "7a8" has three keys and one beep, so two
        // calls.
        EXPECT_EQ(ownerCalls, int(qstrlen(c.keys)) - c.beeps);
        // State 1 is expected only once a key was taken; rows whose only key was refused, or that
        // type nothing, are not checked.
        if (c.beeps < int(qstrlen(c.keys))) {
            EXPECT_EQ(field->state(), 1);
        }
        // Moving focus away ends this row's edit before the next row changes the mode and value.
        other->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([this] { return other->hasFocus(); }));
    }
}

TEST_F(NumberField, EndingAnEditBringsTheNumberIntoTheBounds)
{
    const struct {
        const char* typed;
        qint64 value;
        const char* shown;
    } cases[] = {{"250", 100, "100"}, {"0", 1, "1"}, {"42", 42, "42"}};
    field->setIntModeMin(1, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        focusField();
        // Select and delete clear whatever the row before left, such as the "100" that "250"
        // became.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QLatin1String(c.typed));
        // Typing has already called the owner for each taken key, so the count restarts here and
        // the 1 below belongs to the ending alone.
        ownerCalls = 0;
        QTest::keyClick(field, Qt::Key_Tab);
        EXPECT_TRUE(other->hasFocus());
        EXPECT_EQ(field->integerValue(), c.value);
        EXPECT_EQ(field->text(), QLatin1String(c.shown));
        EXPECT_EQ(field->state(), 2);
        EXPECT_EQ(ownerCalls, 1);
    }
}

TEST_F(NumberField, DeletingIsAlwaysTakenButAnEmptyFieldCannotBeLeft)
{
    field->setIntModeMin(1, 100);
    field->setIntegerValue(12);
    focusField();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("1"));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(beeps, 0);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(field->hasFocus());
    // One beep for the refused Tab and one for the refused Return; the deletions before them added
    // none.
    EXPECT_EQ(beeps, 2);
    EXPECT_FALSE(field->isNumberOk());
    QTest::keyClicks(field, QStringLiteral("7"));
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(field->integerValue(), 7);
}

TEST_F(NumberField, ValuesAndTextsAsOwnersSetThem)
{
    // Fresh: float mode, zero with one decimal.
    IQVNumberField fresh;
    fresh.setLocale(kEnglish);
    EXPECT_TRUE(fresh.mayFloat());
    EXPECT_EQ(fresh.text(), QStringLiteral("0.0"));
    // Integer bounds that hold the stored 0 leave the text alone.
    fresh.setIntModeMin(-10, 10);
    EXPECT_EQ(fresh.text(), QStringLiteral("0.0"));
    // The stored 0 lies below 1, so it is raised and the text is written anew, now without a
    // decimal.
    fresh.setIntModeMin(1, 100);
    EXPECT_EQ(fresh.text(), QStringLiteral("1"));

    IQVNumberField f;
    f.setLocale(kEnglish);
    // The text rounds to one decimal, while the integer value cuts the fraction off: 2.26 shows
    // "2.3" and reads as 2.
    f.setFloatValue(2.26);
    EXPECT_EQ(f.text(), QStringLiteral("2.3"));
    EXPECT_EQ(f.integerValue(), 2);
    f.setIntModeMin(-100, 100);
    // Integer mode cuts as well and does not round: 7.9 becomes 7 in both value and text.
    f.setFloatValue(7.9);
    EXPECT_EQ(f.integerValue(), 7);
    EXPECT_EQ(f.text(), QStringLiteral("7"));
    // A value set by the owner is not pulled to the maximum of 100 as a typed one is. The string
    // value has no group separators, the formatter's last input has them.
    f.setIntegerValue(1200000);
    EXPECT_EQ(f.stringValue(), QStringLiteral("1200000"));
    EXPECT_EQ(f.formatter()->lastInput(), QStringLiteral("1,200,000"));

    f.setLocale(kGerman);
    f.setFloatModeMin(-10, 10);
    f.setFloatValue(2.26);
    EXPECT_EQ(f.text(), QStringLiteral("2,3"));
    // A locale change writes the value again the new locale's way.
    f.setLocale(kEnglish);
    EXPECT_EQ(f.text(), QStringLiteral("2.3"));

    // With the field disabled, even "abc" counts as acceptable, so the field does not report a bad
    // number.
    f.setEnabled(false);
    f.setStringValue(QStringLiteral("abc"));
    EXPECT_TRUE(f.isNumberOk());
}

TEST(NumberFormat, ValidityCodesAndReading)
{
    // Every row is checked against 1 to 100. Blanks around a number are ignored and "3." passes as
    // a float, but "0x10" and "inf", which C's strtod would read, are no numbers here.
    const struct {
        const char* text;
        bool integer;
        int code;
    } cases[] = {{"12", true, kNumberOk},      {" 12 ", true, kNumberOk}, {"12a", true, kNotANumber},
                 {"", true, kNotANumber},      {"12.5", true, kNotANumber}, {"250", true, kAboveMaximum},
                 {"0", true, kBelowMinimum},   {"3.", false, kNumberOk},  {"0x10", false, kNotANumber},
                 {"inf", false, kNotANumber},  {"-", false, kNotANumber}, {"-5", false, kBelowMinimum}};
    for (const auto& c : cases) {
        const int code = c.integer ? iqvnfIntegerTextCode(QLatin1String(c.text), 1, 100, kEnglish)
                                   : iqvnfFloatTextCode(QLatin1String(c.text), 1, 100, kEnglish);
        EXPECT_EQ(code, c.code) << c.text;
    }
    // The start value of -1 shows that the refused "12abc" still wrote the 12 read from its front:
    // the result must be tested, not the value.
    double value = -1;
    EXPECT_FALSE(iqvnfLocaleStringToFloat(QStringLiteral("12abc"), &value, 0, 10, kEnglish));
    EXPECT_EQ(value, 12);
    EXPECT_TRUE(iqvnfLocaleStringToFloat(QStringLiteral("12,"), &value, 0, 100, kGerman));
    EXPECT_EQ(value, 12);
    EXPECT_TRUE(iqvnfLocaleStringToFloat(QStringLiteral("1,5"), &value, 0, 100, kGerman));
    EXPECT_EQ(value, 1.5);
    // In German the point groups thousands and the comma marks decimals, so "1.5" is refused where
    // "1,5" was read.
    EXPECT_FALSE(iqvnfLocaleStringToFloat(QStringLiteral("1.5"), &value, 0, 100, kGerman));
}

TEST(FloatTextFieldFormatter, AcceptsOnlyNonNegativeDecimals)
{
    // An empty text, a leading "$" and a trailing point pass; a minus sign or a trailing letter
    // does not.
    IBFloatTextFieldFormatter formatter;
    formatter.setLocale(kEnglish);
    const struct {
        const char* text;
        bool ok;
    } cases[] = {{"", true}, {"-1", false}, {"$3.5", true}, {"3.", true}, {"3.5a", false}, {"12", true}};
    for (const auto& c : cases)
        EXPECT_EQ(formatter.isSignedFloatRepresentation(QLatin1String(c.text)), c.ok) << c.text;
    QString object, error;
    EXPECT_FALSE(formatter.getObjectValue(&object, QStringLiteral("x"), &error));
    EXPECT_EQ(error, QStringLiteral("Couldn’t convert  to CGFloat"));
    EXPECT_TRUE(formatter.getObjectValue(&object, QStringLiteral("4.5"), &error));
    EXPECT_EQ(object, QStringLiteral("4.5"));
}

} // namespace
