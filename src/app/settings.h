#pragma once

#include "config/config.h"

namespace vx {

class Launcher;
class MainWindow;

// Posts the settings save ("Saving Config"): write_config_from_ui between begin_busy and
// end_busy. Callable from any thread; returns at once.
void save_config(Launcher& launcher, bool reload);

// The settings as the window shows them now, every value present. UI thread only.
PersistentConfig config_from_ui(MainWindow& window);

// Writes config_from_ui() to the configuration file (an error is dropped) and, with `reload`,
// starts a new load whether or not the write worked. UI thread only.
void write_config_from_ui(Launcher& launcher, bool reload);

}  // namespace vx
