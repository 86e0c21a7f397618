#pragma once

#include <cstddef>
#include <string>

#include "launch/box_file_kinds.h"
#include "launch/box_files.h"

namespace vx {

class Launcher;

// Install an image as the selected box's file of `kind`. Callable from any thread: posts work
// that reads the box and its BootROM choice from the window when it runs and starts the kind's
// saver with them. With `is_temp` the source is Pentrel's output and is removed once the saver
// is done with it.
void save_box_file(Launcher& launcher, BoxFileKind kind, const std::string& source, bool is_temp);

// A saver's body (its busy text is the kind's): loads the configuration, installs into the
// kind's target for the box (nothing for a box that has none) and ends with a settings save
// that reloads, so the window shows what is now on disk. Every failure is silent and leaves the
// target as it was. A saver whose load ends after the close request writes nothing; one that
// has begun writing is waited for by the launcher's end.
void box_file_saver(Launcher& launcher, BoxFileKind kind, const BoxFileChoice& choice,
                    const std::string& source, bool is_temp);

// The BootROM and AppROM entries of the two roads above.
void save_bootrom(Launcher& launcher, const std::string& source, bool is_temp);
void save_approm(Launcher& launcher, const std::string& source, bool is_temp);
void bootrom_saver(Launcher& launcher, const std::string& box, const std::string& selected_bootrom,
                   const std::string& source, bool is_temp);
void approm_saver(Launcher& launcher, const std::string& box, std::size_t selected_bootrom_index,
                  const std::string& source, bool is_temp);

}  // namespace vx
