/*
 * Tests OptionalText, a text holder that tells an absent value from an empty one. The tests cover
 * its optional-like access and comparison, deep copies, moves that leave the source absent, and
 * assignment from itself or from part of its own text. They also cover deep copies of records that
 * hold such texts and the form the type prints in test messages.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "config/mame_document.h"
#include "config/optional_text.h"

namespace vx {
namespace {

// Texts on both sides of the inline limit, with NUL and multi-byte characters.
const std::string kTexts[] = {
    "",
    "a",
    "fifteen bytes..",
    "sixteen bytes...",
    std::string("nul\0inside", 10),
    "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e and a longer tail",
    std::string(100000, 'x'),
};

TEST(OptionalText, KeepsEveryTextAndTellsAbsentFromEmpty)
{
    // A default-constructed OptionalText is absent. value throws std::bad_optional_access, and
    // value_or returns the fallback.
    const OptionalText absent;
    EXPECT_FALSE(absent.has_value());
    EXPECT_EQ(absent, std::nullopt);
    EXPECT_THROW((void)absent.value(), std::bad_optional_access);
    EXPECT_EQ(absent.value_or("fallback"), "fallback");
    EXPECT_FALSE(absent.to_optional());

    for (const auto& text : kTexts) {
        const OptionalText t(text);
        ASSERT_TRUE(t.has_value()) << text.size();
        EXPECT_EQ(*t, text);
        EXPECT_EQ(t->size(), text.size());
        EXPECT_EQ(t.value_or("fallback"), text);
        EXPECT_EQ(t.to_optional(), text);
        EXPECT_NE(t, absent);
        // Constructing from a std::optional that holds the text gives an equal value.
        EXPECT_EQ(t, OptionalText(std::optional<std::string>(text)));
    }
    EXPECT_EQ(OptionalText(std::optional<std::string>()), absent);
    // Equality compares the texts themselves, down to the last byte of a sixteen-byte text, and an
    // empty text differs from any other.
    EXPECT_NE(OptionalText(""), OptionalText("a"));
    EXPECT_NE(OptionalText("sixteen bytes..."), OptionalText("sixteen bytes..!"));
}

TEST(OptionalText, CopiesAreDeepAndMovesEmptyTheSource)
{
    for (const auto& text : kTexts) {
        auto original = std::make_unique<OptionalText>(text);
        const OptionalText copy(*original);
        OptionalText assigned("something else entirely, long");
        assigned = *original;
        // The data addresses are compared only for texts longer than 15 bytes, where a copy must
        // not share the original's buffer.
        if (text.size() > 15) {
            EXPECT_NE((*copy).data(), (**original).data());
            EXPECT_NE((*assigned).data(), (**original).data());
        }
        // The original is destroyed before the copies are read, which shows that they do not use
        // its storage.
        original.reset();
        EXPECT_EQ(*copy, text);
        EXPECT_EQ(*assigned, text);

        OptionalText source(text);
        OptionalText moved(std::move(source));
        // A moved-from OptionalText is absent, not merely empty, both after construction and after
        // assignment.
        EXPECT_FALSE(source.has_value());
        EXPECT_EQ(*moved, text);
        OptionalText target("old");
        target = std::move(moved);
        EXPECT_FALSE(moved.has_value());
        EXPECT_EQ(*target, text);
    }
}

TEST(OptionalText, AssignmentFromItselfOrItsOwnTextKeepsTheText)
{
    for (const auto& text : kTexts) {
        OptionalText t(text);
        const OptionalText& same = t;
        t = same;
        EXPECT_EQ(*t, text);
        // assign with its own text, or with a part of it starting at the second byte, leaves
        // exactly those bytes.
        t.assign(*t);
        EXPECT_EQ(*t, text);
        if (text.size() > 1) {
            t.assign((*t).substr(1));
            EXPECT_EQ(*t, text.substr(1));
        }
        // Assigning std::nullopt makes the value absent again.
        t = std::nullopt;
        EXPECT_FALSE(t.has_value());
    }
}

TEST(OptionalText, RecordsCopyTheirTextsDeeply)
{
    MAMEMachineNode machine;
    machine.name = "wtv1sony";
    machine.description = "WebTV Network Box (Sony INT-W100), a long description";
    MAMEMachineROMNode rom;
    rom.name = "bootrom.o";
    rom.region = "maincpu";
    machine.rom = std::vector<MAMEMachineROMNode>{rom};
    // The record is copied from a heap instance that is then destroyed, so the copy's texts and
    // nested rom list must hold their own data.
    auto original = std::make_unique<MAMEMachineNode>(machine);
    const MAMEMachineNode copy = *original;
    original.reset();
    EXPECT_EQ(copy, machine);
    EXPECT_EQ(copy.rom->front().name, "bootrom.o");
    // A member that was never set stays absent through the copy.
    EXPECT_FALSE(copy.rom->front().bios.has_value());
}

TEST(OptionalText, PrintsForTestMessages)
{
    std::ostringstream out;
    out << OptionalText() << ' ' << OptionalText("x");
    // An absent value prints as (absent), and a present value prints in double quotes.
    EXPECT_EQ(out.str(), "(absent) \"x\"");
}

}  // namespace
}  // namespace vx
