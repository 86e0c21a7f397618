#pragma once

// A controller test executable started again as the launcher program: run_launcher() with the
// system's services under a QApplication, closed from inside once a marker file appears, ended
// the way main() ends it.
//
//   VX_TEST_LAUNCHER_CHILD  "app" (normal run) or "noapp" (no application object)
//   VX_TEST_EXE_DIR         the folder taken for the executable's (vexillo.toml lies there)
//   VX_TEST_CHOOSE          every open-file dialog answers this path at once
//   VX_TEST_CLICK           first click the window's buttons of these object names, comma
//                           separated, each in turn once it exists (a tab first makes its page)
//   VX_TEST_CLICK_ONCE_LOADED  ... only once the window shows a MAME path and nothing is busy
//   VX_TEST_CLICK_ONCE_PENTREL_USABLE  ... only once Pentrel has passed its check
//   VX_TEST_CLOSE_ONCE_MAME_STARTED  close only once the window holds MAME's process id
//   VX_TEST_STOP_WHEN       press the stop button once this file exists (after the click)
//   VX_TEST_CLOSE_WHEN      close the window once this file exists
//   VX_TEST_WAIT_FOR_WORKERS  once the launcher has ended, wait until none of its workers runs

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/leftovers.h"

namespace vx::test {

inline constexpr const char* kLauncherChildVar = "VX_TEST_LAUNCHER_CHILD";

int launcher_child_main(int argc, char** argv);

// Runs this test executable as a launcher child with `env` added ("NAME=value"); its exit
// status (-1 when it did not end normally within `timeout_seconds`, when it is killed).
// `while_running` is called with the child's id every few milliseconds until it ends. With a
// `terminal` device, the child runs as from a terminal window: it leads a session of its own
// whose controlling terminal that is, on its standard input and output.
struct ChildResult {
    int exit_status = -1;
    int signal = 0;
    std::string stderr_text;
};
ChildResult run_launcher_child(const std::vector<std::string>& env, int timeout_seconds = 120,
                               const std::function<void(pid_t)>& while_running = {},
                               const std::string& terminal = {});

}  // namespace vx::test
