#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "app/posting.h"

namespace vx {

// The processes whose windows get the keys meant for the MAME of the stored id: MAME and every
// program it started, the same set that a stop ends; none once that run is over.
using MAMEProcesses = std::function<std::vector<pid_t>(pid_t mame_pid)>;

// Forwards a key typed in the console to MAME's windows, as the key's down and up events (with
// Shift around them when `shift`). Runs on the UI thread and pauses it between the events.
void send_keypess_macos(const WeakWindow& window, std::string text, bool shift,
                        const MAMEProcesses& processes);

}  // namespace vx
