/*
 * Checks how box names are parsed: a name counts as a box only when it starts with lowercase "wtv"
 * and then at least one digit. The longest run of digits is the iteration and the rest, spaces and
 * digits included, is the kind. The kind predicates and approm_flash_size are then checked against
 * whole names, so each predicate matches one exact kind and nothing longer, shorter or of other
 * case.
 */
#include "wtv/box_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

TEST(BoxKind, NamesSplitIntoIterationAndKind)
{
    // One row per name: whether split_box_name should give parts, and the iteration and kind
    // expected when it does.
    struct Case {
        const char* name;
        bool box;
        const char* iteration;
        const char* kind;
    } cases[] = {
        {"wtv1sony", true, "1", "sony"}, {"wtv12dev", true, "12", "dev"},
        {"wtv2pal", true, "2", "pal"},   {"wtv10abc", true, "10", "abc"},
        {"wtv12", true, "12", ""},       {"wtv1pal1", true, "1", "pal1"},
        {"wtv1 dev", true, "1", " dev"}, {"wtv", false, "", ""},
        {"wtvdev", false, "", ""},       {"xwtv1dev", false, "", ""},
        {"WTV1DEV", false, "", ""},      {"", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto parts = split_box_name(c.name);
        EXPECT_EQ(is_box_name(c.name), c.box) << c.name;
        ASSERT_EQ(parts.has_value(), c.box) << c.name;
        // Names that are not boxes have no parts to compare.
        if (!parts) continue;
        EXPECT_EQ(parts->iteration, c.iteration) << c.name;
        EXPECT_EQ(parts->kind, c.kind) << c.name;
    }
}

TEST(BoxKind, KindsByName)
{
    struct Case {
        const char* box;
        bool dev, pal, sony, phil;
    } cases[] = {
        {"wtv1dev", true, false, false, false},    {"wtv12dev", true, false, false, false},
        {"wtv2pal", false, true, false, false},    {"wtv1sony", false, false, true, false},
        {"wtv2phil", false, false, false, true},   {"wtvdev", false, false, false, false},
        {"wtv1devx", false, false, false, false},  {"xwtv1dev", false, false, false, false},
        {"wtv1sonyx", false, false, false, false}, {"wtv1 dev", false, false, false, false},
        {"WTV1DEV", false, false, false, false},   {"wtv1Sony", false, false, false, false},
        {"wtv1pal1", false, false, false, false},  {"sony", false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_dev_box(c.box), c.dev) << c.box;
        EXPECT_EQ(is_pal_box(c.box), c.pal) << c.box;
        EXPECT_EQ(is_sony_box(c.box), c.sony) << c.box;
        EXPECT_EQ(is_phil_box(c.box), c.phil) << c.box;
        // Dev and PAL boxes expect 0x400000 bytes of approm flash; every other name, including
        // names that are not boxes, expects 0x200000.
        EXPECT_EQ(approm_flash_size(c.box), c.dev || c.pal ? 0x400000u : 0x200000u) << c.box;
    }
    // Any kind, digits included, as long as the iteration before it is all digits.
    EXPECT_TRUE(is_box_of_kind("wtv123", "3"));
    // "wtv7" ends in the empty kind with "7" as its iteration, while "wtv" fails because no digit
    // is left for the iteration.
    EXPECT_TRUE(is_box_of_kind("wtv7", ""));
    EXPECT_FALSE(is_box_of_kind("wtv", ""));
}

}  // namespace
}  // namespace vx
