#pragma once

#include <future>
#include <optional>

#include "launch/console_text.h"
#include "platform/fd.h"
#include "platform/result.h"

namespace vx {

class Launcher;

// A stop of MAME under way: ready once the process has been killed or found absent.
using MAMEStop = std::shared_future<void>;

// Starts MAME with the window's options on a mame_runner worker; runs on the UI thread. Returns
// at once, silently when the window's MAME path is empty or names nothing; always succeeds.
Result<void> start_mame(Launcher& launcher);

// Stops the MAME that the window started: the tabs come back at once and, when a process id is
// stored, a mame_killer ends it; the stop it started, or nullopt when there is no id.
std::optional<MAMEStop> end_mame(Launcher& launcher);

// Reads one of MAME's streams into the window's console, 8 KiB at a time, until it ends or
// fails, or `until` is cancelled. The runner and the error reader do this on their workers.
void read_mame_stream(int fd, ConsoleStream stream, Launcher& launcher,
                      const ReadCancel* until = nullptr);

}  // namespace vx
