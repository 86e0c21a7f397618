#pragma once

#include <cstdint>
#include <string>

namespace vx {

class Launcher;

// Posts save_edited_ssid, which writes an SSID edited in the window.
void check_custom_ssid(Launcher& launcher);

// When the SSID text differs from the one last loaded and is a text of hexadecimal digit
// pairs, saves it and waits for the save; otherwise does nothing. UI thread (posted).
void save_edited_ssid(Launcher& launcher);

// Makes a new SSID for the chosen manufacturer and saves it without waiting. UI thread.
void generate_ssid_handler(Launcher& launcher);

// Starts an ssid_saver for the selected box; with `wait`, returns once it has finished.
// UI thread.
void save_ssid(Launcher& launcher, std::uint64_t ssid, bool wait);

// The saver's body ("Saving SSID"): writes the box's SSID file into its ROM folder, then saves
// the settings with a reload so the window shows the new SSID. A saver whose load ends after
// the close request writes nothing; one that has begun writing is waited for by the
// launcher's end.
void ssid_saver(Launcher& launcher, const std::string& box, std::uint64_t ssid);

}  // namespace vx
