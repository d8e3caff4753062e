/*
 * Checks how numbers written by a user in a locale's notation are turned into values. The lenient
 * readers drop grouping separators, take the number at the start of the text and fall back to 0,
 * while localeStringToFloat accepts only text that is a number as a whole and reports success
 * separately. Most tests run a table of rows and pass the locale explicitly; one changes the
 * process-wide default instead and has to restore it itself. Failure messages carry the locale and
 * text, since a table row has no other identity.
 */
#include "Vantolex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The grouping separator expected for fr_FR. Text typed or pasted by users often holds a plain
// space or U+00A0 instead, so the French rows below try those as well.
const QString kNarrowNbsp = QString(QChar(0x202F));
const QString kNbsp = QString(QChar(0x00A0));

TEST(Vantolex, SeparatorsComeFromTheLocale)
{
    struct Row { const char* locale; QString decimal; QString group; };
    const Row rows[] = {
        {"en_GB", ".", ","},
        {"de_DE", ",", "."},
        {"fr_FR", ",", kNarrowNbsp},
        {"de_CH", ".", QString(QChar(0x2019))},
    };
    for (const Row& row : rows) {
        const QLocale locale(QString::fromLatin1(row.locale));
        EXPECT_EQ(localeDecimalSeparator(locale), row.decimal) << row.locale;
        EXPECT_EQ(localeGroupingSeparator(locale), row.group) << row.locale;
    }
}

TEST(Vantolex, DefaultsFollowTheApplicationLocale)
{
    // A default-constructed QLocale takes the default in force at this moment, so it must be
    // created before the first setDefault call. The checks in between are EXPECT, not ASSERT, so a
    // failed one still lets the test reach the restoring call at the end.
    const QLocale saved;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(localeDecimalSeparator(), QStringLiteral(","));
    EXPECT_EQ(localeGroupingSeparator(), QStringLiteral("."));
    EXPECT_DOUBLE_EQ(localeDoubleValue(QStringLiteral("1.234,5")), 1234.5);
    QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
    EXPECT_EQ(localeDecimalSeparator(), QStringLiteral("."));
    // The same text reads differently here: in en_GB the comma is the grouping separator and is
    // dropped, leaving 1.2345.
    EXPECT_DOUBLE_EQ(localeDoubleValue(QStringLiteral("1.234,5")), 1.2345);
    QLocale::setDefault(saved);
}

TEST(Vantolex, RemoveGropingSeparatorsFrom)
{
    struct Row { const char* locale; QString text; QString expected; };
    // Besides dropping grouping, the function turns the locale's decimal separator into a point,
    // so "12," in de_DE becomes "12.". A plain space counts as grouping for fr_FR but stays in
    // place for en_GB.
    const Row rows[] = {
        {"en_GB", "1,234.5", "1234.5"},
        {"en_GB", "1,234,567", "1234567"},
        {"en_GB", "1 234", "1 234"},
        {"de_DE", "1.234,5", "1234.5"},
        {"de_DE", "1.234.567", "1234567"},
        {"de_DE", "12,", "12."},
        {"fr_FR", "1 234,5", "1234.5"},
        {"fr_FR", "1" + kNarrowNbsp + "234,5", "1234.5"},
        {"fr_FR", "1" + kNbsp + "234" + kNbsp + "567,25", "1234567.25"},
        {"fr_FR", "", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(removeGropingSeparatorsFrom(row.text, QLocale(QString::fromLatin1(row.locale))), row.expected)
            << row.locale << " '" << row.text.toStdString() << "'";
}

TEST(Vantolex, LocaleDoubleValueReadsTheLeadingNumber)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Row { const char* locale; QString text; double expected; };
    // Grouping is removed without checking its position, so "1234.5" in de_DE loses its point and
    // reads as 12345. Reading then stops at the first character that cannot continue the number:
    // "5e" gives 5 because no exponent digits follow. Text with no number at its start gives 0,
    // which a caller cannot tell from a real zero.
    const Row rows[] = {
        // grouping and decimal separators of each locale
        {"en_GB", "1,234.5", 1234.5},
        {"de_DE", "1.234,5", 1234.5},
        {"fr_FR", "1 234,5", 1234.5},
        {"fr_FR", "1" + kNarrowNbsp + "234,5", 1234.5},
        {"fr_FR", "1" + kNbsp + "234,5", 1234.5},
        // the other locale's decimal separator
        {"en_GB", "1.234,5", 1.2345},
        {"de_DE", "1234.5", 12345},
        // empty text, blanks, trailing text, signs, exponents
        {"en_GB", "", 0},
        {"de_DE", "", 0},
        {"en_GB", "   12.5", 12.5},
        {"de_DE", " 7,25 GB", 7.25},
        {"en_GB", "12.5 GB", 12.5},
        {"de_DE", "12,", 12},
        {"en_GB", ".5", 0.5},
        {"en_GB", "-3.5", -3.5},
        {"en_GB", "+3.5", 3.5},
        {"en_GB", "1e3", 1000},
        {"en_GB", "2E-1x", 0.2},
        {"en_GB", "5e", 5},
        // not a number
        {"en_GB", "abc", 0},
        {"de_DE", "GB 12", 0},
        {"en_GB", "-", 0},
        {"en_GB", ".", 0},
        {"en_GB", "nan", 0},
        {"en_GB", "inf", 0},
        // out of range
        {"en_GB", "1e400", inf},
        {"en_GB", "-1e400", -inf},
        {"en_GB", "1e-400", 0},
    };
    for (const Row& row : rows) {
        const double got = localeDoubleValue(row.text, QLocale(QString::fromLatin1(row.locale)));
        // Infinity is compared exactly because EXPECT_DOUBLE_EQ tolerates a few units in the last
        // place and would also accept the largest finite double.
        if (std::isinf(row.expected))
            EXPECT_EQ(got, row.expected) << row.locale << " '" << row.text.toStdString() << "'";
        else
            EXPECT_DOUBLE_EQ(got, row.expected) << row.locale << " '" << row.text.toStdString() << "'";
    }
}

TEST(Vantolex, LocaleFloatAndIntegerValue)
{
    const QLocale de(QStringLiteral("de_DE"));
    const QLocale en(QStringLiteral("en_GB"));
    EXPECT_FLOAT_EQ(localeFloatValue(QStringLiteral("2,5"), de), 2.5f);
    EXPECT_FLOAT_EQ(localeFloatValue(QString(), de), 0.0f);
    // 1e100 fits a double but exceeds the float range of about 3.4e38, so the float result is
    // infinity.
    EXPECT_EQ(localeFloatValue(QStringLiteral("1e100"), en), std::numeric_limits<float>::infinity());

    struct Row { const char* locale; QString text; qint64 expected; };
    // The integer reader takes digits only: "1e3" stops at the "e" and gives 1, and a fraction is
    // cut off, not rounded. Values beyond 64 bits are clamped to the nearest limit and do not
    // wrap.
    const Row rows[] = {
        {"de_DE", "1.234,5", 1234},
        {"en_GB", "1,234.5", 1234},
        {"fr_FR", "1 234 567", 1234567},
        {"en_GB", "", 0},
        {"en_GB", "  -7 items", -7},
        {"en_GB", "12abc", 12},
        {"en_GB", "1e3", 1},
        {"en_GB", "abc", 0},
        {"en_GB", "99999999999999999999", std::numeric_limits<qint64>::max()},
        {"en_GB", "-99999999999999999999", std::numeric_limits<qint64>::min()},
    };
    for (const Row& row : rows)
        EXPECT_EQ(localeIntegerValue(row.text, QLocale(QString::fromLatin1(row.locale))), row.expected)
            << row.locale << " '" << row.text.toStdString() << "'";
}

TEST(Vantolex, LocaleStringToFloatNeedsTheWholeText)
{
    struct Row { const char* locale; QString text; bool ok; float value; };
    // Here grouping must be well placed: "1.2" in de_DE fails because a single digit follows the
    // grouping point, where the lenient reader would drop the point. "1e39" fails too, being above
    // the float range, whereas localeFloatValue returns infinity for a value that is too large.
    const Row rows[] = {
        // a trailing decimal separator reads as if "0" followed
        {"de_DE", "12,", true, 12},
        {"en_GB", "12.", true, 12},
        {"fr_FR", "12,", true, 12},
        {"en_GB", "12,", false, 0},
        // grouping where the locale puts it
        {"de_DE", "1.234,5", true, 1234.5f},
        {"en_GB", "1,234.5", true, 1234.5f},
        {"fr_FR", "1 234,5", true, 1234.5f},
        {"fr_FR", "1" + kNbsp + "234,5", true, 1234.5f},
        {"fr_FR", "1" + kNarrowNbsp + "234,5", true, 1234.5f},
        {"de_DE", "1.2", false, 0},
        {"en_GB", "1,23,4", false, 0},
        // the other locale's decimal separator
        {"de_DE", "12.5", false, 0},
        {"fr_FR", "12.5", false, 0},
        {"en_GB", "12,5", false, 0},
        // a leading "$", blanks
        {"en_GB", "$1,000", true, 1000},
        {"de_DE", "$5", true, 5},
        {"de_DE", " 3,5 ", true, 3.5f},
        {"en_GB", "5$", false, 0},
        // not wholly a number
        {"de_DE", "12abc", false, 0},
        {"en_GB", "12abc", false, 0},
        {"en_GB", "", false, 0},
        {"en_GB", "   ", false, 0},
        {"en_GB", "abc", false, 0},
        {"en_GB", "nan", false, 0},
        {"en_GB", "inf", false, 0},
        {"en_GB", "1e39", false, 0},
        {"en_GB", "-2.5", true, -2.5f},
    };
    for (const Row& row : rows) {
        // No row expects -99, so finding it afterwards shows that a failed conversion leaves the
        // caller's variable untouched.
        float value = -99;
        const bool ok = localeStringToFloat(row.text, value, QLocale(QString::fromLatin1(row.locale)));
        EXPECT_EQ(ok, row.ok) << row.locale << " '" << row.text.toStdString() << "'";
        EXPECT_FLOAT_EQ(value, row.ok ? row.value : -99.0f) << row.locale << " '" << row.text.toStdString() << "'";
    }
}

} // namespace
