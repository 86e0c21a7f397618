#pragma once

#include <cstdint>
#include <string>

#include "app/posting.h"
#include "platform/result.h"

namespace vx {

// Posts save_edited_ssid, which writes an SSID edited in the window.
Result<void> check_custom_ssid(const WeakWindow& window);

// When the SSID text differs from the one last loaded and is a text of hexadecimal digit
// pairs, saves it and waits for the save; otherwise does nothing. UI thread (posted).
void save_edited_ssid(MainWindow& window);

// Makes a new SSID for the chosen manufacturer and saves it without waiting. UI thread.
Result<void> generate_ssid_handler(const WeakWindow& window);

// Starts an ssid_saver for the selected box; with `wait`, returns once it has finished.
// UI thread.
Result<void> save_ssid(std::uint64_t ssid, const WeakWindow& window, bool wait);

// The saver's body ("Saving SSID"): writes the box's SSID file into its ROM folder, then saves
// the settings with a reload so the window shows the new SSID.
void ssid_saver(const std::string& box, std::uint64_t ssid, const WeakWindow& window);

}  // namespace vx
