#pragma once

#include <string>

#include "main/posting.h"
#include "platform/result.h"

namespace vx {

// Forwards a key typed in the console to MAME's process.
Result<void> send_keypess_macos(const WeakWindow& window, const std::string& text, bool shift);

}  // namespace vx
