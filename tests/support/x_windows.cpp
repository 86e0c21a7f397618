/*
 * Opens its own connection to an X display, walks the whole window tree from the root to find the
 * viewable windows whose _NET_WM_PID property holds a given process id, and sends client messages
 * to such windows, among them the close request. The constructor opens the connection and the
 * destructor closes it; every method uses that one connection and returns empty or false when it
 * could not be opened.
 */
#include "support/x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vx::test {

namespace {

// A window that goes while it is looked at is no failure of the test.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// Reads at most one 32-bit item of the property as CARDINAL. It matches only when exactly one such
// item came back. Xlib hands back format-32 items as longs, hence the cast, and the buffer it
// allocated is freed whatever the match.
bool has_pid(Display* display, Window window, Atom pid_atom, pid_t pid)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    bool match = false;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &remaining, &data) == Success &&
        data) {
        match = type == XA_CARDINAL && format == 32 && items == 1 &&
            static_cast<unsigned long>(*reinterpret_cast<long*>(data)) ==
                static_cast<unsigned long>(pid);
        XFree(data);
    }
    return match;
}

}  // namespace

XWindows::XWindows(const std::string& display)
{
    display_ = XOpenDisplay(display.c_str());
    // The handler is process-wide. An X error, such as a window destroyed between the query of the
    // tree and the read of its property, is then ignored and does not end the process.
    if (display_) XSetErrorHandler(ignore_error);
}

XWindows::~XWindows()
{
    if (display_) XCloseDisplay(display_);
}

std::vector<unsigned long> XWindows::shown_windows_of(pid_t pid)
{
    std::vector<unsigned long> found;
    if (!display_) return found;
    const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
    // Depth-first walk over an explicit stack. Children are pushed whether or not their parent
    // matched, so a matching window nested under a non-matching one is still reached.
    std::vector<Window> pending{DefaultRootWindow(display_)};
    while (!pending.empty()) {
        const Window window = pending.back();
        pending.pop_back();
        XWindowAttributes attributes;
        if (has_pid(display_, window, pid_atom, pid) &&
            XGetWindowAttributes(display_, window, &attributes) &&
            attributes.map_state == IsViewable)
            found.push_back(window);
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        // A failed query, for instance on a window that has gone, just leaves that branch out.
        if (XQueryTree(display_, window, &root, &parent, &children, &count)) {
            pending.insert(pending.end(), children, children + count);
            if (children) XFree(children);
        }
    }
    return found;
}

bool XWindows::send_message(unsigned long window, const char* type, long data)
{
    if (!display_) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = data;
    // WM_PROTOCOLS messages carry a timestamp in the second word.
    event.xclient.data.l[1] = CurrentTime;
    // No event mask: it goes to the client that made the window.
    const bool sent = XSendEvent(display_, window, False, NoEventMask, &event) != 0;
    // XSendEvent's result only says the request was formed. XSync flushes the request and waits
    // for the server, so the message has gone out before the caller acts on it.
    XSync(display_, False);
    return sent;
}

bool XWindows::request_close(unsigned long window)
{
    return display_ &&
        send_message(window, "WM_PROTOCOLS",
                     static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False)));
}

}  // namespace vx::test
