#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "app/posting.h"

namespace vx {

// Workers that write an image or an SSID into the MAME folder are counted, so the program can
// let them finish before it ends and no box file is left half written.

// Starts a detached worker like spawn_worker, counted as a box-file writer from this call until
// `body` has returned.
void spawn_box_writer(const char* name, std::function<void()> body);

// The number of box-file writers under way.
int box_writers_running();

// Blocks until no box-file writer runs.
void wait_for_box_writers();

// Install an image as the selected box's BootROM or AppROM. Callable from any thread: each
// posts a closure that reads the box and its BootROM choice from the window when it runs and
// starts the saver with them. With `is_temp` the source is Pentrel's output and is removed
// once the saver is done with it.
void save_bootrom(const WeakWindow& window, const std::string& source, bool is_temp);
void save_approm(const WeakWindow& window, const std::string& source, bool is_temp);

// The savers' bodies ("Saving BootROM", "Saving AppROM"): load the configuration, install into
// the box's target (nothing for a box that has none) and end with a settings save that
// reloads, so the window shows what is now on disk. Every failure is silent and leaves the
// target as it was.
void bootrom_saver(const std::string& box, const std::string& selected_bootrom,
                   const std::string& source, bool is_temp, const WeakWindow& window);
void approm_saver(const std::string& box, std::size_t selected_bootrom_index,
                  const std::string& source, bool is_temp, const WeakWindow& window);

}  // namespace vx
