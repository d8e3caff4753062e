/*
 * Tests the formatter as a validator for a number field with an adjustable minimum and a fixed
 * maximum of 10,000,000, in the notation of a locale. Typed text goes through
 * isPartialStringValid, which accepts it, lets it pass as unfinished, or refuses it with a beep.
 * An accepted, non-empty text is remembered as the last input, and stringForObjectValue returns
 * that text in preference to formatting its value. Tests that format a value therefore need a
 * formatter without a last input, which clear provides.
 */
#include "QVFormatter.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using State = QValidator::State;

// A formatter for one locale that counts its beeps.
struct Fixture {
    // The beep callback keeps a pointer to this object, so a Fixture must stay where it was built
    // and not be copied or moved. It is set in the body, when the counter already exists.
    explicit Fixture(const char* locale)
        : formatter(QLocale(QString::fromLatin1(locale)))
    {
        formatter.setBeep([this] { ++beeps; });
    }
    QVFormatter formatter;
    int beeps = 0;
};

TEST(QVFormatter, StartsWithTheWideMinimumAndNoLastInput)
{
    QVFormatter formatter;
    EXPECT_EQ(formatter.minValue(), -10000000.0);
    EXPECT_FALSE(formatter.hasLastInput());
    // The caller owns what create returns, hence the unique_ptr.
    std::unique_ptr<QVFormatter> made(QVFormatter::create());
    EXPECT_EQ(made->minValue(), -10000000.0);
    EXPECT_FALSE(made->hasLastInput());
}

TEST(QVFormatter, ChecksTextsAsTyped)
{
    const double noMinimum = QVFormatter::kInitialMinValue;
    struct Row { const char* locale; double minimum; QString text; State expected; };
    // A text is unfinished when more digits could still bring it to the minimum. With minimum 50,
    // "49" may become 490, but "49." can reach no more than 49.99 and is refused. In the same way
    // "-" is unfinished only while the minimum is below zero. Empty text is accepted under every
    // minimum, so a field can be cleared.
    const Row rows[] = {
        // limits
        {"en_GB", noMinimum, "", State::Acceptable},
        {"en_GB", noMinimum, "10000000", State::Acceptable},
        {"en_GB", noMinimum, "10000001", State::Invalid},
        {"en_GB", noMinimum, "10000000.01", State::Invalid},
        {"en_GB", noMinimum, "-10000000", State::Acceptable},
        {"en_GB", noMinimum, "-10000001", State::Invalid},
        {"en_GB", noMinimum, "-5", State::Acceptable},
        {"en_GB", noMinimum, "-", State::Intermediate},
        // decimal separators of each locale
        {"en_GB", noMinimum, "12.5", State::Acceptable},
        {"en_GB", noMinimum, "12.", State::Acceptable},
        {"en_GB", noMinimum, "12,5", State::Invalid},
        {"de_DE", noMinimum, "12,5", State::Acceptable},
        {"de_DE", noMinimum, "12,", State::Acceptable},
        {"de_DE", noMinimum, ",5", State::Acceptable},
        {"de_DE", noMinimum, "12.5", State::Invalid},
        {"de_DE", noMinimum, "10000000,5", State::Invalid},
        {"fr_FR", noMinimum, "12,5", State::Acceptable},
        {"fr_FR", noMinimum, "12.5", State::Invalid},
        // grouping is not typed into a size field
        {"en_GB", noMinimum, "1,000", State::Invalid},
        {"de_DE", noMinimum, "1.000", State::Invalid},
        {"fr_FR", noMinimum, "1 000", State::Invalid},
        // blanks and things that are no numbers
        {"en_GB", noMinimum, " 12 ", State::Acceptable},
        {"en_GB", noMinimum, "abc", State::Invalid},
        {"en_GB", noMinimum, "12abc", State::Invalid},
        {"en_GB", noMinimum, "nan", State::Invalid},
        {"en_GB", noMinimum, "inf", State::Invalid},
        {"en_GB", noMinimum, "1e400", State::Invalid},
        // minimum 1
        {"en_GB", 1, "0.5", State::Invalid},
        {"en_GB", 1, "", State::Acceptable},
        {"en_GB", 1, "1", State::Acceptable},
        {"en_GB", 1, "0.", State::Invalid},
        {"en_GB", 1, "-1", State::Invalid},
        // minimum 50: the first digits of a larger number may be typed
        {"en_GB", 50, "1", State::Intermediate},
        {"en_GB", 50, "12", State::Intermediate},
        {"en_GB", 50, "120", State::Acceptable},
        {"en_GB", 50, "49", State::Intermediate},
        {"en_GB", 50, "49.", State::Invalid},
        {"en_GB", 50, "49.5", State::Invalid},
        {"de_DE", 50, "49,95", State::Invalid},
        {"de_DE", 50, "50,", State::Acceptable},
        {"en_GB", 50, "4.9", State::Invalid},
        {"en_GB", 50, "1e1", State::Invalid},
        // a negative minimum
        {"en_GB", -10, "-11", State::Invalid},
        {"en_GB", -10, "-", State::Intermediate},
        {"en_GB", 0, "-", State::Invalid},
    };
    for (const Row& row : rows) {
        // A new formatter for each row starts the beep count at zero and carries no last input
        // over.
        Fixture f(row.locale);
        f.formatter.setMinValue(row.minimum);
        const State got = f.formatter.isPartialStringValid(row.text);
        EXPECT_EQ(got, row.expected) << row.locale << " min " << row.minimum << " '" << row.text.toStdString() << "'";
        // Only a refusal beeps, and just once; an unfinished text stays silent. This is checked
        // before validate runs, so the count belongs to the single call above.
        EXPECT_EQ(f.beeps, row.expected == State::Invalid ? 1 : 0)
            << row.locale << " min " << row.minimum << " '" << row.text.toStdString() << "'";
        // validate takes its text by reference and could change it. The copy makes it possible to
        // check that it does not, and that both entry points agree.
        QString asTyped = row.text;
        int pos = int(asTyped.size());
        EXPECT_EQ(f.formatter.validate(asTyped, pos), row.expected) << row.locale << " '" << row.text.toStdString() << "'";
        EXPECT_EQ(asTyped, row.text);
    }
}

TEST(QVFormatter, RefusesTooLargeWithABeepAcceptsTheMaximum)
{
    Fixture f("en_GB");
    QString why;
    EXPECT_EQ(f.formatter.isPartialStringValid(QStringLiteral("10000001"), &why), State::Invalid);
    EXPECT_EQ(f.beeps, 1);
    // The reason is optional: it is filled in here on refusal, while the next call leaves the
    // pointer out.
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(f.formatter.isPartialStringValid(QStringLiteral("10000000")), State::Acceptable);
    EXPECT_EQ(f.beeps, 1);
}

TEST(QVFormatter, OnlyAcceptedTextsBecomeTheLastInput)
{
    Fixture f("de_DE");
    f.formatter.setMinValue(50);
    EXPECT_EQ(f.formatter.isPartialStringValid(QStringLiteral("75,5")), State::Acceptable);
    EXPECT_EQ(f.formatter.lastInput(), QStringLiteral("75,5"));
    // None of these three may replace "75,5": the point is not the German separator, 7 is below
    // the minimum of 50, and empty text is accepted without being stored.
    f.formatter.isPartialStringValid(QStringLiteral("75.5"));      // refused
    f.formatter.isPartialStringValid(QStringLiteral("7"));         // on its way
    f.formatter.isPartialStringValid(QString());                    // empty: accepted, not recorded
    EXPECT_EQ(f.formatter.lastInput(), QStringLiteral("75,5"));
    f.formatter.setLastInput(QStringLiteral("60"));
    EXPECT_EQ(f.formatter.lastInput(), QStringLiteral("60"));
    f.formatter.clear();
    EXPECT_FALSE(f.formatter.hasLastInput());
}

TEST(QVFormatter, StringForObjectValue)
{
    struct Row { const char* locale; QVariant value; QString expected; };
    // Numbers get two decimals and no grouping: 1234567.891 becomes 1234567.89, or 1234567,89 in
    // German. Grouping would produce text that the formatter itself refuses when it is typed. An
    // invalid QVariant gives empty text.
    const Row rows[] = {
        {"en_GB", QVariant(3), "3.00"},
        {"de_DE", QVariant(3), "3,00"},
        {"fr_FR", QVariant(2.5), "2,50"},
        {"en_GB", QVariant(1234567.891), "1234567.89"},
        {"de_DE", QVariant(1234567.891), "1234567,89"},
        {"en_GB", QVariant(-0.5), "-0.50"},
        {"en_GB", QVariant(), ""},
    };
    for (const Row& row : rows) {
        Fixture f(row.locale);
        // A last input would be returned in place of the row's value, so there must be none.
        f.formatter.clear();
        const QString text = f.formatter.stringForObjectValue(row.value);
        EXPECT_EQ(text, row.expected) << row.locale;
        if (row.value.isValid()) {
            // The text becomes the last input and reads back in the same locale.
            EXPECT_EQ(f.formatter.lastInput(), row.expected);
            // Reading the text back guards the round trip: what the formatter writes into a field
            // must also be acceptable as typed input.
            EXPECT_EQ(f.formatter.isPartialStringValid(text), State::Acceptable) << row.locale;
        } else {
            EXPECT_FALSE(f.formatter.hasLastInput());
        }
    }
}

TEST(QVFormatter, StringForObjectValueKeepsWhatTheUserTyped)
{
    Fixture f("de_DE");
    EXPECT_EQ(f.formatter.isPartialStringValid(QStringLiteral("12,")), State::Acceptable);
    // Formatting 12.0 would give "12,00" and overwrite the comma while the user is still typing
    // the decimals.
    EXPECT_EQ(f.formatter.stringForObjectValue(QVariant(12.0)), QStringLiteral("12,"));
    // The typed text wins even over a different value. Whoever wants a new value shown has to call
    // clear first, as is done below.
    EXPECT_EQ(f.formatter.stringForObjectValue(QVariant(99.0)), QStringLiteral("12,"));
    // An invalid value comes before the last input and gives an empty string.
    EXPECT_EQ(f.formatter.stringForObjectValue(QVariant()), QString());
    f.formatter.clear();
    EXPECT_EQ(f.formatter.stringForObjectValue(QVariant(99.0)), QStringLiteral("99,00"));
}

TEST(QVFormatter, FixupRaisesToTheMinimum)
{
    Fixture f("de_DE");
    f.formatter.setMinValue(50);
    QString text = QStringLiteral("12");
    f.formatter.fixup(text);
    // The minimum is written in the locale's format with two decimals. A text that already meets
    // it, like the 75 below, is left as typed and does not become "75,00".
    EXPECT_EQ(text, QStringLiteral("50,00"));
    text = QStringLiteral("75");
    f.formatter.fixup(text);
    EXPECT_EQ(text, QStringLiteral("75"));
}

} // namespace
