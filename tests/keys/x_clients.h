#pragma once

// An X server of the test's own and a recording client on it, for the key forwarding tests.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/x_server.h"

namespace vx::test {

// The key_recorder client, started on the display named by DISPLAY; through `spawner` as a kept
// program (as MAME is started) when given.
class KeyRecorder {
public:
    explicit KeyRecorder(ProcessSpawner* spawner = nullptr);
    ~KeyRecorder();
    KeyRecorder(const KeyRecorder&) = delete;
    KeyRecorder& operator=(const KeyRecorder&) = delete;

    bool ready() const { return window_ != 0; }
    pid_t pid() const { return child_.pid; }
    unsigned long window() const { return window_; }

    // Everything it has received so far, one line per key event. Tells it to end: it gets the
    // message after every event sent to it before the call.
    std::vector<std::string> finish();

private:
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);

    ProcessSpawner* spawner_;
    ChildProcess child_;
    unsigned long window_ = 0;
    std::string buffer_;
    bool finished_ = false;
};

}  // namespace vx::test
