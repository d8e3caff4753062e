// The formatter as a text field's validator: what the user types is kept or refused as it says.
#include "QVFormatter.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(QVFormatter, FieldKeepsItsTextWhenAnEditIsRefused)
{
    QLineEdit field;
    auto* formatter = new QVFormatter(QLocale(QStringLiteral("de_DE")), &field);
    int beeps = 0;
    formatter->setBeep([&beeps] { ++beeps; });
    field.setValidator(formatter);

    QTest::keyClicks(&field, QStringLiteral("12,5x"));
    EXPECT_EQ(field.text(), QStringLiteral("12,5"));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(formatter->lastInput(), QStringLiteral("12,5"));
    EXPECT_TRUE(field.hasAcceptableInput());

    field.clear();
    QTest::keyClicks(&field, QStringLiteral("100000001"));
    EXPECT_EQ(field.text(), QStringLiteral("10000000"));
    EXPECT_EQ(beeps, 2);

    // With a minimum of 50 the user can still type 120, digit by digit.
    field.clear();
    formatter->setMinValue(50);
    QTest::keyClick(&field, Qt::Key_1);
    EXPECT_FALSE(field.hasAcceptableInput());
    QTest::keyClicks(&field, QStringLiteral("20"));
    EXPECT_EQ(field.text(), QStringLiteral("120"));
    EXPECT_TRUE(field.hasAcceptableInput());
    EXPECT_EQ(beeps, 2);
}

} // namespace
