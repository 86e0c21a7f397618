#pragma once

namespace vx {

class Launcher;

// Starts a config_populator worker that runs one load of the window.
void start_config_populator(Launcher& launcher);

// One load: reads the configuration and MAME's machine list and posts what the window shows.
// Runs on the calling worker.
void populate_config(Launcher& launcher);

}  // namespace vx
