#pragma once

// An X server of the test's own, for tests that need a real display.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace vx::test {

// Xvfb on a display number that it picks itself (so tests running at once never collide),
// ended with the object, and also when the test process dies.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":<number>", or "" when the server did not start.
    const std::string& display() const { return display_; }

    // Ends the server now, as when it dies under its clients.
    void end();

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Reads what `fd` has until a line feed, for at most `timeout`; the line without it. What
// follows the line stays in `buffer`.
std::optional<std::string> read_line_from(int fd, std::string& buffer,
                                          std::chrono::milliseconds timeout);

}  // namespace vx::test
