#pragma once

// A test's own client of an X display: it finds another process's windows and sends them what a
// window manager sends.

#include <sys/types.h>

#include <string>
#include <vector>

struct _XDisplay;

namespace vx::test {

class XWindows {
public:
    // Connects to `display` (":N"); ok() is false when it can't.
    explicit XWindows(const std::string& display);
    ~XWindows();
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    bool ok() const { return display_ != nullptr; }

    // The windows anywhere in the tree whose _NET_WM_PID is `pid` and that are shown.
    std::vector<unsigned long> shown_windows_of(pid_t pid);

    // A client message of type `type` (an atom's name) with `data` as its first word, sent to
    // the client that made `window` and flushed to the server. Whether it was sent.
    bool send_message(unsigned long window, const char* type, long data = 0);

    // The close request that a title bar's close button has the window manager send: a
    // WM_PROTOCOLS client message naming WM_DELETE_WINDOW. Whether it was sent.
    bool request_close(unsigned long window);

private:
    ::_XDisplay* display_ = nullptr;
};

}  // namespace vx::test
