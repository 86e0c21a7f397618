#pragma once

#include "main/posting.h"
#include "platform/result.h"

namespace vx {

// Posts check_pentrel_paths for the window.
Result<void> check_pentrel(const WeakWindow& window);

// The posted check of the Python and Pentrel paths; runs on the UI thread.
void check_pentrel_paths(MainWindow& window);

}  // namespace vx
