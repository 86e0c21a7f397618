#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launch/key_strokes.h"

namespace vx {
namespace {

using K = Key;
using namespace std::chrono_literals;

TEST(KeyForText, FirstByteOfTheLowerCasedText)
{
    struct Case {
        std::string text;
        std::optional<Key> key;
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
        {"\b", K::backspace},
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
        EXPECT_EQ(key_for_text(c.text), c.key)
            << "text bytes: " << ::testing::PrintToString(c.text);
}

// The keys the stroke plans below press.
std::string name_of(Key key)
{
    switch (key) {
    case K::a:
        return "a";
    case K::keypad_multiply:
        return "keypad_multiply";
    case K::shift:
        return "shift";
    default:
        return "key #" + std::to_string(static_cast<int>(key));
    }
}

// Records what play_key_strokes does; the events listed in `failing` cannot be made.
struct RecordingDevice {
    struct Event {
        Key key;
        bool down;
        bool shift = false;
        void set_shift(bool held) { shift = held; }
    };

    std::vector<std::pair<Key, bool>> failing;
    std::vector<std::string> log;

    std::optional<Event> create(Key key, bool down)
    {
        for (const auto& f : failing) {
            if (f == std::pair{key, down}) return std::nullopt;
        }
        return Event{key, down};
    }
    void post(const Event& e)
    {
        log.push_back(name_of(e.key) + (e.down ? " down" : " up") + (e.shift ? " +shift" : ""));
    }
    void pause(std::chrono::milliseconds length)
    {
        log.push_back(std::to_string(length.count()) + " ms");
    }
};

std::vector<std::string> play(Key key, bool shift, std::vector<std::pair<Key, bool>> failing = {})
{
    RecordingDevice device{std::move(failing), {}};
    play_key_strokes(plan_key_strokes(key, shift), device);
    return device.log;
}

TEST(KeyStrokes, WithoutShiftTheKeyGoesDownAndUp)
{
    EXPECT_EQ(play(K::a, false), (std::vector<std::string>{"a down", "55 ms", "a up"}));
}

TEST(KeyStrokes, ShiftIsReleasedBeforeTheKeyWhoseReleaseKeepsTheFlag)
{
    EXPECT_EQ(
        play(K::keypad_multiply, true),
        (std::vector<std::string>{"shift down", "55 ms", "keypad_multiply down +shift", "55 ms",
                                  "55 ms", "shift up", "keypad_multiply up +shift"}));
}

TEST(KeyStrokes, EventsThatCannotBeMade)
{
    // A missing Shift event is skipped with its pause; the key still goes.
    EXPECT_EQ(
        play(K::a, true, {{K::shift, true}}),
        (std::vector<std::string>{"a down +shift", "55 ms", "55 ms", "shift up", "a up +shift"}));
    EXPECT_EQ(
        play(K::a, true, {{K::shift, false}}),
        (std::vector<std::string>{"shift down", "55 ms", "a down +shift", "55 ms", "a up +shift"}));
    // Without its key-down event nothing follows: no Shift release, no key release.
    EXPECT_EQ(play(K::a, true, {{K::a, true}}), (std::vector<std::string>{"shift down", "55 ms"}));
    EXPECT_EQ(play(K::a, false, {{K::a, true}}), (std::vector<std::string>{}));
    EXPECT_EQ(play(K::a, false, {{K::a, false}}), (std::vector<std::string>{"a down", "55 ms"}));
}

}  // namespace
}  // namespace vx
