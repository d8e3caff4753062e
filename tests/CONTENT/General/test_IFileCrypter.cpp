/*
 * Checks that repeated calls to the shared accessor return one object.
 */
#include "IFileCrypter.h"

#include <gtest/gtest.h>

namespace {

TEST(IFileCrypter, SharedFileCrypterIsOneInstance)
{
    EXPECT_EQ(&IFileCrypter::sharedFileCrypter(), &IFileCrypter::sharedFileCrypter());
}

} // namespace
