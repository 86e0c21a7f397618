#pragma once

#include <memory>
#include <optional>

#include "app/mame_process.h"
#include "ui/main_window.h"

namespace vx {

// The program's body: builds the window, loads it, runs it until it is closed and lets a stop
// of MAME and the box-file writers finish. Needs the application object; returns the exit status.
int run_launcher();

// Where the close request leaves the stop of MAME it started, for run_launcher to wait on.
using StopSlot = std::shared_ptr<std::optional<MAMEStop>>;

// Connects every callback of the window and its globals to its handler.
void register_handlers(MainWindow& window, const StopSlot& stop);

}  // namespace vx
