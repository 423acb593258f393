/*
 * Checks that formatting into a buffer too small for the result returns -1, unlike the standard
 * function, which returns the needed length, and still leaves a terminated prefix.
 */
#include "zebbase/text/format.h"

#include <gtest/gtest.h>

namespace zebbase {
namespace {

TEST(Format, CutsTheOutputAndSaysSo)
{
    char buffer[4] = "zzz";
    EXPECT_EQ(zebbase::snprintf(buffer, sizeof buffer, "%d", 12345), -1);
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(zebbase::snprintf(buffer, sizeof buffer, "%d", 42), 2);
    EXPECT_STREQ(buffer, "42");
    // Three characters and the terminator fill the four bytes exactly.
    EXPECT_EQ(zebbase::snprintf(buffer, sizeof buffer, "%02x%s", 10, "b"), 3);
    EXPECT_STREQ(buffer, "0ab");
    EXPECT_EQ(zebbase::snprintf(buffer, sizeof buffer, "%s", "abcd"), -1) << "exactly one too long";
    EXPECT_EQ(zebbase::snprintf(buffer, 0, "%d", 1), -1);
}

} // namespace
} // namespace zebbase
