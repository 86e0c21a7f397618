#pragma once

#include <cstddef>
#include <string>

namespace vx {

class Launcher;

// Install an image as the selected box's BootROM or AppROM. Callable from any thread: each
// posts work that reads the box and its BootROM choice from the window when it runs and starts
// the saver with them. With `is_temp` the source is Pentrel's output and is removed once the
// saver is done with it.
void save_bootrom(Launcher& launcher, const std::string& source, bool is_temp);
void save_approm(Launcher& launcher, const std::string& source, bool is_temp);

// The savers' bodies ("Saving BootROM", "Saving AppROM"): load the configuration, install into
// the box's target (nothing for a box that has none) and end with a settings save that
// reloads, so the window shows what is now on disk. Every failure is silent and leaves the
// target as it was. A saver whose load ends after the close request writes nothing; one that
// has begun writing is waited for by the launcher's end.
void bootrom_saver(Launcher& launcher, const std::string& box, const std::string& selected_bootrom,
                   const std::string& source, bool is_temp);
void approm_saver(Launcher& launcher, const std::string& box, std::size_t selected_bootrom_index,
                  const std::string& source, bool is_temp);

}  // namespace vx
