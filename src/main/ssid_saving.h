#pragma once

#include "main/posting.h"
#include "platform/result.h"

namespace vx {

// Makes a new SSID from the chosen manufacturer and saves it into the box's ROM folder.
Result<void> generate_ssid(const WeakWindow& window);

// Posts save_edited_ssid, which writes an SSID edited in the window.
Result<void> check_custom_ssid(const WeakWindow& window);

}  // namespace vx
