/*
 * Checks that count() gives the number of elements, null variants included, while count(value)
 * still counts the elements equal to that value.
 */
#include "IMutableArray.h"

#include <gtest/gtest.h>

namespace {

TEST(IMutableArray, CountIsTheListCount)
{
    IMutableArray array;
    EXPECT_EQ(array.count(), 0);
    array.append(QStringLiteral("a"));
    array.append(2);
    array.append(QVariant());
    EXPECT_EQ(array.count(), 3);
    EXPECT_EQ(array.count(QVariant(2)), 1);
    array.removeFirst();
    EXPECT_EQ(array.count(), 2);
    const IMutableArray filled{1, 2, 3, 4};
    EXPECT_EQ(filled.count(), 4);
}

} // namespace
