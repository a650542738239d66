/*
 * Checks that to_string turns EndReason::Break into exactly "break", in lower case.
 */
#include <gtest/gtest.h>

#include "platform/core/errors.h"
TEST(Errors, NamesEndReasons) { EXPECT_STREQ(warptrail::to_string(warptrail::EndReason::Break), "break"); }
