#pragma once

#include "app/posting.h"
#include "platform/result.h"

namespace vx {

// Starts a config_populator worker that runs one load of the window.
void start_config_populator(const WeakWindow& window);

// One load: reads the configuration and MAME's machine list and posts what the window shows.
// Runs on the calling worker.
Result<void> populate_config(const WeakWindow& window);

}  // namespace vx
