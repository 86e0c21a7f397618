#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "launch/key_strokes.h"

namespace vx {
namespace {

using K = VirtualKey;
using namespace std::chrono_literals;

TEST(KeyForText, FirstByteOfTheLowerCasedText)
{
    struct Case {
        std::string text;
        std::optional<VirtualKey> key;
    };
    const std::vector<Case> cases = {
        {"a", K::a},
        {"A", K::a},
        {"z", K::z},
        {"Q", K::q},
        {"m", K::m},
        {"0", K::digit0},
        {"5", K::digit5},
        {"9", K::digit9},
        // Shifted symbols type on their unshifted key.
        {")", K::digit0},
        {"!", K::digit1},
        {"@", K::digit2},
        {"^", K::digit6},
        {"&", K::digit7},
        {"(", K::digit9},
        {"_", K::minus},
        {"{", K::left_bracket},
        {"}", K::right_bracket},
        {"|", K::backslash},
        {":", K::semicolon},
        {"\"", K::quote},
        {"<", K::comma},
        {">", K::period},
        {"?", K::slash},
        {"~", K::grave},
        {"=", K::equal},
        {"`", K::grave},
        // The keypad's keys, not the 8 and = keys.
        {"*", K::keypad_multiply},
        {"+", K::keypad_plus},
        {"\n", K::return_key},
        {"\t", K::tab},
        {" ", K::space},
        {"\b", K::delete_key},
        {"", std::nullopt},
        {"\r", std::nullopt},
        {"\x1b", std::nullopt},
        {"\x7f", std::nullopt},
        {std::string(1, '\0'), std::nullopt},
        {"\x01", std::nullopt},
        {"\xc3\xa9", std::nullopt},      // é
        {"\xc3\x89", std::nullopt},      // É lower-cases to é
        {"\xe2\x82\xac", std::nullopt},  // €
        // Outside ASCII, but lower-cased to an ASCII letter first.
        {"\xc4\xb0", K::i},      // capital I with a dot above
        {"\xe2\x84\xaa", K::k},  // Kelvin sign
        // Only the first byte counts.
        {"ab", K::a},
        {"\nx", K::return_key},
        {"\rx", std::nullopt},
        {"x\n", K::x},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_for_text(c.text), c.key) << "text bytes: " << ::testing::PrintToString(c.text);
}

// Records what play_key_strokes does; the events listed in `failing` cannot be made.
struct RecordingDevice {
    struct Event {
        VirtualKey key;
        bool down;
        KeyEventFlags event_flags = 0;
        KeyEventFlags flags() const { return event_flags; }
        void set_flags(KeyEventFlags flags) { event_flags = flags; }
    };

    std::vector<std::pair<VirtualKey, bool>> failing;
    std::vector<std::string> log;

    std::optional<Event> create(VirtualKey key, bool down)
    {
        for (const auto& f : failing) {
            if (f == std::pair{key, down})
                return std::nullopt;
        }
        return Event{key, down};
    }
    void post(const Event& e)
    {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(e.key));
        log.push_back(code + std::string(e.down ? " down" : " up") +
                      (e.event_flags == key_flag_shift ? " +shift" : ""));
    }
    void pause(std::chrono::milliseconds length) { log.push_back(std::to_string(length.count()) + " ms"); }
};

std::vector<std::string> play(VirtualKey key, bool shift,
                              std::vector<std::pair<VirtualKey, bool>> failing = {})
{
    RecordingDevice device{std::move(failing), {}};
    play_key_strokes(plan_key_strokes(key, shift), device);
    return device.log;
}

TEST(KeyStrokes, WithoutShiftTheKeyGoesDownAndUp)
{
    EXPECT_EQ(play(K::a, false), (std::vector<std::string>{"0x00 down", "55 ms", "0x00 up"}));
}

TEST(KeyStrokes, ShiftIsReleasedBeforeTheKeyWhoseReleaseKeepsTheFlag)
{
    EXPECT_EQ(play(K::keypad_multiply, true),
              (std::vector<std::string>{"0x38 down", "55 ms", "0x43 down +shift", "55 ms", "55 ms",
                                        "0x38 up", "0x43 up +shift"}));
}

TEST(KeyStrokes, EventsThatCannotBeMade)
{
    // A missing Shift event is skipped with its pause; the key still goes.
    EXPECT_EQ(play(K::a, true, {{K::shift, true}}),
              (std::vector<std::string>{"0x00 down +shift", "55 ms", "55 ms", "0x38 up", "0x00 up +shift"}));
    EXPECT_EQ(play(K::a, true, {{K::shift, false}}),
              (std::vector<std::string>{"0x38 down", "55 ms", "0x00 down +shift", "55 ms", "0x00 up +shift"}));
    // Without its key-down event nothing follows: no Shift release, no key release.
    EXPECT_EQ(play(K::a, true, {{K::a, true}}), (std::vector<std::string>{"0x38 down", "55 ms"}));
    EXPECT_EQ(play(K::a, false, {{K::a, true}}), (std::vector<std::string>{}));
    EXPECT_EQ(play(K::a, false, {{K::a, false}}), (std::vector<std::string>{"0x00 down", "55 ms"}));
}

}  // namespace
}  // namespace vx
