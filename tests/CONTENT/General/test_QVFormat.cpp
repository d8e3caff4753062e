/*
 * Checks QVFormat, which fills printf-like formats, including %@ for objects, from typed
 * arguments, and QVLocalized, which returns its key when no translation exists. Results are built
 * while the table is set up, then compared in one loop with UTF-8 text.
 */
#include "QVFormat.h"

#include <gtest/gtest.h>

TEST(QVFormatTest, Conversions)
{
    // The argument's own type carries the value, so %i prints a full 64-bit number. Rounding
    // follows the stored double: 1.005 lies just below the half and gives 1.00, while 2.25 is an
    // exact tie and goes to the even 2.2. A missing argument leaves nothing, and inserted text is
    // not scanned again for conversions.
    const struct {
        const char* name;
        QString result;
        const char* expected;
    } cases[] = {
        {"object", QVFormat("Volume \"%@\" is not active", "Backup"), "Volume \"Backup\" is not active"},
        {"two objects", QVFormat("%@ to %@", QString("a"), QByteArray("b")), "a to b"},
        {"long", QVFormat("( %ld ) ", 12), "( 12 ) "},
        {"negative", QVFormat("%d|%i|%lld", -1, qint64(-9000000000), -3), "-1|-9000000000|-3"},
        {"unsigned", QVFormat("%u %lu %x %X", 7u, quint64(18446744073709551615ULL), 255, 255),
         "7 18446744073709551615 ff FF"},
        {"real", QVFormat("%.2lf GB %.1f %f", 1.005e0, 2.25, 0.5), "1.00 GB 2.2 0.500000"},
        {"width", QVFormat("[%5d][%-4s][%03d]", 42, "ab", 7), "[   42][ab  ][007]"},
        {"precision on text", QVFormat("%.3@", "abcdef"), "abc"},
        {"percent", QVFormat("100%% of %@", "x"), "100% of x"},
        {"missing argument", QVFormat("%@ and %@", "only"), "only and "},
        {"argument that looks like a format", QVFormat("%@ %@", "%@", "x"), "%@ x"},
        {"bool and char", QVFormat("%d %c", true, 'A'), "1 A"},
        {"C string", QVFormat("%s", "d\xc3\xa9j\xc3\xa0"), "d\xc3\xa9j\xc3\xa0"},
        {"null C string", QVFormat("[%@]", static_cast<const char*>(nullptr)), "[(null)]"},
        {"unknown conversion kept", QVFormat("%y %@", "z"), "%y z"},
        {"lone percent at the end", QVFormat("50%"), "50%"},
        {"no conversions", QVFormat("plain"), "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, QString::fromUtf8(c.expected)) << c.name;
}

TEST(QVFormatTest, LocalizedWithoutTranslationIsTheKey)
{
    EXPECT_EQ(QVLocalized("Select a Destination"), "Select a Destination");
    EXPECT_EQ(QVLocalized(QStringLiteral("Choose \u0430 folder")), QStringLiteral("Choose \u0430 folder"));
    // A null key gives a null string, not merely an empty one.
    EXPECT_TRUE(QVLocalized(static_cast<const char*>(nullptr)).isNull());
}
