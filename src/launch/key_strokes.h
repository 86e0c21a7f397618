#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/key_events.h"

namespace vx {

// The key that types the first byte of the lower-cased text on a US keyboard (with or without
// Shift; "*" and "+" from the keypad). None for an empty text and for every other byte.
std::optional<Key> key_for_text(std::string_view text);

// The gap between the key events of one key press, so the receiver sees them as typed.
inline constexpr std::chrono::milliseconds key_stroke_pause{55};

// One event of a key press.
struct KeyStroke {
    Key key;
    bool down;
    bool shift_flag;                           // the event carries the Shift modifier
    std::chrono::milliseconds pause_before{};  // once the event is made, before it is posted
    std::chrono::milliseconds pause_after{};
    bool required;  // when it cannot be made, nothing after it is posted

    bool operator==(const KeyStroke&) const = default;
};

// The events of pressing `key`, with Shift held or not. Shift goes down first and is released
// before the key, whose release still carries the Shift flag.
std::vector<KeyStroke> plan_key_strokes(Key key, bool shift);

// Makes and posts each stroke through `device`, which offers
//   create(Key, bool down) -> std::optional<Event>,
//   post(const Event&), pause(std::chrono::milliseconds),
// where an Event has set_shift(bool). An event that cannot be made is skipped with its
// pauses; after a required one, nothing more is posted.
template <class Device>
void play_key_strokes(const std::vector<KeyStroke>& strokes, Device& device)
{
    for (const KeyStroke& stroke : strokes) {
        auto event = device.create(stroke.key, stroke.down);
        if (!event) {
            if (stroke.required) return;
            continue;
        }
        if (stroke.shift_flag) event->set_shift(true);
        if (stroke.pause_before.count() > 0) device.pause(stroke.pause_before);
        device.post(*event);
        if (stroke.pause_after.count() > 0) device.pause(stroke.pause_after);
    }
}

}  // namespace vx
