/*
 * Checks that accessibility_trusted reports true for either argument, and that the fixed warning
 * text has 278 characters with a known start and end.
 */
#include <gtest/gtest.h>

#include "platform/accessibility.h"

namespace vx {
namespace {

TEST(Accessibility, TrustedHereAndTheWarningStandsReady)
{
    EXPECT_TRUE(accessibility_trusted(true));
    EXPECT_TRUE(accessibility_trusted(false));
    EXPECT_EQ(accessibility_warning.size(), 278u);
    EXPECT_TRUE(
        accessibility_warning.starts_with(" \n \nAccessibility permission not available. "));
    EXPECT_TRUE(accessibility_warning.ends_with(" then give permission to this application.\n"));
}

}  // namespace
}  // namespace vx
