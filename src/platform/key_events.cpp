#include "platform/key_events.h"

#include <X11/X.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace vx {

namespace {

// The key symbol each key types unshifted; NoSymbol for a value that names no key.
KeySym key_symbol(Key key)
{
    using K = Key;
    switch (key) {
    case K::a:
        return XK_a;
    case K::b:
        return XK_b;
    case K::c:
        return XK_c;
    case K::d:
        return XK_d;
    case K::e:
        return XK_e;
    case K::f:
        return XK_f;
    case K::g:
        return XK_g;
    case K::h:
        return XK_h;
    case K::i:
        return XK_i;
    case K::j:
        return XK_j;
    case K::k:
        return XK_k;
    case K::l:
        return XK_l;
    case K::m:
        return XK_m;
    case K::n:
        return XK_n;
    case K::o:
        return XK_o;
    case K::p:
        return XK_p;
    case K::q:
        return XK_q;
    case K::r:
        return XK_r;
    case K::s:
        return XK_s;
    case K::t:
        return XK_t;
    case K::u:
        return XK_u;
    case K::v:
        return XK_v;
    case K::w:
        return XK_w;
    case K::x:
        return XK_x;
    case K::y:
        return XK_y;
    case K::z:
        return XK_z;
    case K::digit0:
        return XK_0;
    case K::digit1:
        return XK_1;
    case K::digit2:
        return XK_2;
    case K::digit3:
        return XK_3;
    case K::digit4:
        return XK_4;
    case K::digit5:
        return XK_5;
    case K::digit6:
        return XK_6;
    case K::digit7:
        return XK_7;
    case K::digit8:
        return XK_8;
    case K::digit9:
        return XK_9;
    case K::minus:
        return XK_minus;
    case K::equal:
        return XK_equal;
    case K::left_bracket:
        return XK_bracketleft;
    case K::right_bracket:
        return XK_bracketright;
    case K::backslash:
        return XK_backslash;
    case K::semicolon:
        return XK_semicolon;
    case K::quote:
        return XK_apostrophe;
    case K::comma:
        return XK_comma;
    case K::period:
        return XK_period;
    case K::slash:
        return XK_slash;
    case K::grave:
        return XK_grave;
    case K::keypad_multiply:
        return XK_KP_Multiply;
    case K::keypad_plus:
        return XK_KP_Add;
    case K::return_key:
        return XK_Return;
    case K::tab:
        return XK_Tab;
    case K::space:
        return XK_space;
    case K::backspace:
        return XK_BackSpace;
    case K::shift:
        return XK_Shift_L;
    }
    return NoSymbol;
}

}  // namespace

// The display connection. Every Xlib call on it runs inside a Trap, so neither a protocol error
// (a window that went away) nor the loss of the display ends the program: Xlib's default
// handlers would exit.
struct KeyEventSource::Connection {
    ::Display* display = nullptr;
    bool lost = false;  // the display went away; nothing more is sent
    Atom pid_atom = None;
    struct Target {
        Window window;
        Window root;
    };
    std::vector<pid_t> targets_pids;  // sorted; what `targets` were looked up for
    std::vector<Target> targets;

    ~Connection()
    {
        if (display) {
            Trap trap(*this, Trap::no_sync);
            XCloseDisplay(display);
            display = nullptr;
        }
    }

    // Installs the handlers for the scope's life. Errors of other displays in this process go
    // to the handlers that were there before.
    class Trap {
    public:
        enum Sync { sync, no_sync };
        explicit Trap(Connection& connection, Sync mode = sync)
            : connection_(connection), sync_(mode == sync)
        {
            trapped_ = &connection;
            previous_error_ = XSetErrorHandler(on_error);
            previous_io_error_ = XSetIOErrorHandler(on_io_error);
        }
        ~Trap()
        {
            // Errors of the requests made in the scope arrive before the handlers go.
            if (sync_ && !connection_.lost) XSync(connection_.display, False);
            XSetIOErrorHandler(previous_io_error_);
            XSetErrorHandler(previous_error_);
            trapped_ = nullptr;
        }
        Trap(const Trap&) = delete;
        Trap& operator=(const Trap&) = delete;

    private:
        static int on_error(::Display* display, XErrorEvent* error)
        {
            if (trapped_ && display == trapped_->display) return 0;
            return previous_error_ ? previous_error_(display, error) : 0;
        }
        static int on_io_error(::Display* display)
        {
            if (trapped_ && display == trapped_->display) {
                trapped_->lost = true;
                return 0;  // then the display's exit handler, which returns too
            }
            return previous_io_error_ ? previous_io_error_(display) : 0;
        }

        Connection& connection_;
        bool sync_;
        static inline Connection* trapped_ = nullptr;
        static inline XErrorHandler previous_error_ = nullptr;
        static inline XIOErrorHandler previous_io_error_ = nullptr;
    };

    // The windows anywhere in the tree (a window manager puts clients inside its frames) whose
    // _NET_WM_PID is one of `pids` (sorted).
    std::vector<Target> windows_of(const std::vector<pid_t>& pids)
    {
        std::vector<Target> found;
        if (pid_atom == None) return found;
        std::vector<Target> pending;
        for (int screen = 0; screen < ScreenCount(display); ++screen) {
            const Window root = RootWindow(display, screen);
            pending.push_back({root, root});
        }
        while (!pending.empty() && !lost) {
            const Target target = pending.back();
            pending.pop_back();
            if (const auto pid = pid_of(target.window);
                pid && std::binary_search(pids.begin(), pids.end(), static_cast<pid_t>(*pid)))
                found.push_back(target);
            Window root = None;
            Window parent = None;
            Window* children = nullptr;
            unsigned count = 0;
            // Fails for a window that has gone meanwhile: it has no children left to search.
            if (XQueryTree(display, target.window, &root, &parent, &children, &count)) {
                for (unsigned i = 0; i < count; ++i) pending.push_back({children[i], target.root});
                if (children) XFree(children);
            }
        }
        return found;
    }

    // The window's _NET_WM_PID, when it has one.
    std::optional<unsigned long> pid_of(Window window)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL,
                                              &type, &format, &items, &remaining, &data);
        std::optional<unsigned long> pid;
        if (status == Success && data) {
            // Format 32 items come as longs, whatever the size of a long.
            if (type == XA_CARDINAL && format == 32 && items == 1)
                pid = static_cast<unsigned long>(*reinterpret_cast<long*>(data));
            XFree(data);
        }
        return pid;
    }
};

KeyEventSource::KeyEventSource(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection))
{}

KeyEventSource::~KeyEventSource() = default;

std::unique_ptr<KeyEventSource> KeyEventSource::create(int)
{
    ::Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->display = display;
    // The display's own last step after a lost connection would end the program.
    XSetIOErrorExitHandler(
        display, [](::Display*, void*) {}, nullptr);
    {
        Connection::Trap trap(*connection);
        connection->pid_atom = XInternAtom(display, "_NET_WM_PID", True);
    }
    if (connection->lost) return nullptr;
    return std::unique_ptr<KeyEventSource>(new KeyEventSource(std::move(connection)));
}

std::optional<KeyboardEvent> KeyEventSource::create_keyboard_event(Key key, bool down)
{
    const KeySym symbol = key_symbol(key);
    if (symbol == NoSymbol || connection_->lost) return std::nullopt;
    KeyCode keycode = 0;
    {
        // The first lookup fetches the keyboard map from the server.
        Connection::Trap trap(*connection_);
        keycode = XKeysymToKeycode(connection_->display, symbol);
    }
    if (keycode == 0 || connection_->lost) return std::nullopt;
    return KeyboardEvent(key, down, keycode);
}

void KeyEventSource::post_to_pid(pid_t pid, const KeyboardEvent& event)
{
    if (pid > 0) post_to_processes({pid}, event);
}

void KeyEventSource::post_to_processes(const std::vector<pid_t>& pids, const KeyboardEvent& event)
{
    Connection& c = *connection_;
    std::vector<pid_t> wanted;
    std::copy_if(pids.begin(), pids.end(), std::back_inserter(wanted),
                 [](pid_t pid) { return pid > 0; });
    std::sort(wanted.begin(), wanted.end());
    if (wanted.empty() || c.lost) return;
    Connection::Trap trap(c);
    if (c.targets_pids != wanted) {
        c.targets = c.windows_of(wanted);
        c.targets_pids = std::move(wanted);
    }
    for (const auto& target : c.targets) {
        if (c.lost) break;
        XEvent x_event{};
        XKeyEvent& key = x_event.xkey;
        key.type = event.down() ? KeyPress : KeyRelease;
        key.display = c.display;
        key.window = target.window;
        key.root = target.root;
        key.subwindow = None;
        key.time = CurrentTime;
        key.state = event.shift() ? ShiftMask : 0;
        key.keycode = event.keycode_;
        key.same_screen = True;
        XSendEvent(c.display, target.window, False, event.down() ? KeyPressMask : KeyReleaseMask,
                   &x_event);
    }
}

}  // namespace vx
