#pragma once

#include <future>
#include <optional>

#include "main/posting.h"
#include "platform/result.h"

namespace vx {

// A stop of MAME under way: ready once the process has been killed or found absent.
using MAMEStop = std::shared_future<void>;

// Starts MAME with the window's options on a mame_runner worker; runs on the UI thread.
Result<void> start_mame(const WeakWindow& window);

// Stops the MAME that the window started, if any; the stop it started, or nullopt.
std::optional<MAMEStop> end_mame(const WeakWindow& window);

}  // namespace vx
