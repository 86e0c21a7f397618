#pragma once

#include <string>

#include "app/posting.h"

namespace vx {

// Forwards a key typed in the console to MAME's process, as the key's down and up events (with
// Shift around them when `shift`). Runs on the UI thread and pauses it between the events.
void send_keypess_macos(const WeakWindow& window, std::string text, bool shift);

}  // namespace vx
