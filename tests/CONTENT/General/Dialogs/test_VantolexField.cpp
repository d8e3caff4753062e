/*
 * Checks that a number is read from a line edit by the field's own locale: "1.234,5" in German and
 * "1,234.5" in British English are both 1234.5.
 */
#include "VantolexField.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

TEST(Vantolex, FieldsReadWithTheirOwnLocale)
{
    QLineEdit field;
    field.setLocale(QLocale(QStringLiteral("de_DE")));
    field.setText(QStringLiteral("1.234,5"));
    EXPECT_DOUBLE_EQ(doubleValue(field), 1234.5);
    EXPECT_DOUBLE_EQ(localeDoubleValue(field), 1234.5);
    EXPECT_FLOAT_EQ(localeFloatValue(field), 1234.5f);
    // The fraction is dropped.
    EXPECT_EQ(localeIntegerValue(field), 1234);

    field.setLocale(QLocale(QStringLiteral("en_GB")));
    field.setText(QStringLiteral("1,234.5"));
    EXPECT_DOUBLE_EQ(doubleValue(field), 1234.5);
    // An empty field reads as 0.
    field.clear();
    EXPECT_DOUBLE_EQ(doubleValue(field), 0);
}

} // namespace
