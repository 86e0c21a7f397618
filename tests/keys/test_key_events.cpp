// The key event layer on a real X server: what each key becomes, who receives the
// events, and an X server or window that goes away meanwhile.

#include "keys/x_test.h"

#include <signal.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/key_events.h"

// After gtest: Xlib's macros (None, Bool, ...) clash with its names.
#include <X11/Xlib.h>

namespace vx {
namespace {

using test::KeyRecorder;
using test::ScopedEnv;
using test::XServer;
using K = Key;
using Lines = std::vector<std::string>;

class KeyEvents : public test::XTest {};

// Builds one key event and posts it to the windows of process `pid`. A key that makes no event
// records a fatal failure naming the key's numeric value, and skips the post.
void post(KeyEventSource& source, pid_t pid, Key key, bool down, bool shift = false)
{
    auto event = source.create_keyboard_event(key, down);
    ASSERT_TRUE(event) << static_cast<int>(key);
    // Set before posting, so the same call serves presses and releases with or without Shift.
    event->set_shift(shift);
    source.post_to_pid(pid, *event);
}

TEST_F(KeyEvents, EachKeyIsItsKeySymbol)
{
    const std::vector<std::pair<Key, std::string>> keys = {
        {K::a, "a"},
        {K::b, "b"},
        {K::c, "c"},
        {K::d, "d"},
        {K::e, "e"},
        {K::f, "f"},
        {K::g, "g"},
        {K::h, "h"},
        {K::i, "i"},
        {K::j, "j"},
        {K::k, "k"},
        {K::l, "l"},
        {K::m, "m"},
        {K::n, "n"},
        {K::o, "o"},
        {K::p, "p"},
        {K::q, "q"},
        {K::r, "r"},
        {K::s, "s"},
        {K::t, "t"},
        {K::u, "u"},
        {K::v, "v"},
        {K::w, "w"},
        {K::x, "x"},
        {K::y, "y"},
        {K::z, "z"},
        {K::digit0, "0"},
        {K::digit1, "1"},
        {K::digit2, "2"},
        {K::digit3, "3"},
        {K::digit4, "4"},
        {K::digit5, "5"},
        {K::digit6, "6"},
        {K::digit7, "7"},
        {K::digit8, "8"},
        {K::digit9, "9"},
        {K::minus, "minus"},
        {K::equal, "equal"},
        {K::left_bracket, "bracketleft"},
        {K::right_bracket, "bracketright"},
        {K::backslash, "backslash"},
        {K::semicolon, "semicolon"},
        {K::quote, "apostrophe"},
        {K::comma, "comma"},
        {K::period, "period"},
        {K::slash, "slash"},
        {K::grave, "grave"},
        {K::keypad_multiply, "KP_Multiply"},
        {K::keypad_plus, "KP_Add"},
        {K::return_key, "Return"},
        {K::tab, "Tab"},
        {K::space, "space"},
        {K::backspace, "BackSpace"},
        {K::shift, "Shift_L"},
    };
    KeyRecorder mame;
    ASSERT_TRUE(mame.ready());
    auto source = KeyEventSource::create(0);
    ASSERT_TRUE(source);
    Lines expected;
    // Every key is pressed once, in order, with no Shift. send_event=1 marks each event as sent by
    // a client rather than typed on a keyboard.
    for (const auto& [key, symbol] : keys) {
        post(*source, mame.pid(), key, true);
        expected.push_back("press " + symbol + " state=0 send_event=1");
    }
    // Shift is the Shift modifier, on presses and releases alike.
    post(*source, mame.pid(), K::a, false);
    post(*source, mame.pid(), K::a, true, true);
    post(*source, mame.pid(), K::keypad_multiply, false, true);
    // state=1 is X's ShiftMask bit: set_shift(true) sets it on a release as on a press.
    expected.insert(expected.end(),
                    {"release a state=0 send_event=1", "press a state=1 send_event=1",
                     "release KP_Multiply state=1 send_event=1"});
    EXPECT_EQ(mame.finish(), expected);
    EXPECT_FALSE(source->create_keyboard_event(static_cast<Key>(0x7f), true))
        << "a value that names no key makes no event";
}

// Two recorders share the display, and only the one whose pid is named may record anything.
TEST_F(KeyEvents, OnlyTheProcessWindowsReceiveThem)
{
    KeyRecorder mame;
    KeyRecorder other;
    ASSERT_TRUE(mame.ready() && other.ready());
    auto source = KeyEventSource::create(0);
    ASSERT_TRUE(source);
    post(*source, mame.pid(), K::x, true);
    post(*source, mame.pid(), K::x, false);
    // Processes without windows: this one (its window is not on this display) and none at all.
    auto second = KeyEventSource::create(0);
    ASSERT_TRUE(second);
    post(*second, ::getpid(), K::y, true);
    post(*second, 0, K::y, true);
    post(*second, -1, K::y, true);
    // finish() returns only after the recorder has taken every event sent before the call, so an
    // empty list for `other` means nothing reached it.
    EXPECT_EQ(mame.finish(),
              (Lines{"press x state=0 send_event=1", "release x state=0 send_event=1"}));
    EXPECT_EQ(other.finish(), Lines{});
}

TEST_F(KeyEvents, NoDisplayNoSource)
{
    {
        // The variable is then removed outright, so create meets no DISPLAY at all rather than an
        // empty one.
        ScopedEnv unset("DISPLAY", "");
        ::unsetenv("DISPLAY");
        EXPECT_FALSE(KeyEventSource::create(0));
    }
    // A display that no server answers: opening it fails, so create returns nothing.
    ScopedEnv nowhere("DISPLAY", "unix:64999");
    EXPECT_FALSE(KeyEventSource::create(0));
}

// Swallows every X error so that none ends the process. The test reads this handler back later to
// check that the source left it in place.
int count_errors(Display*, XErrorEvent*) { return 0; }

TEST_F(KeyEvents, VanishedWindowsAndALostDisplayAreNoError)
{
    // Our handlers are in place only while we talk to the display.
    const XErrorHandler before = XSetErrorHandler(count_errors);
    auto recorder = std::make_unique<KeyRecorder>();
    ASSERT_TRUE(recorder->ready());
    const pid_t pid = recorder->pid();
    // Kept so the probe below can tell when the server has destroyed the window.
    const Window window = recorder->window();
    auto source = KeyEventSource::create(0);
    ASSERT_TRUE(source);
    post(*source, pid, K::a, true);  // finds the recorder's window
    recorder.reset();                // its window goes with its connection
    Display* probe = XOpenDisplay(nullptr);
    ASSERT_TRUE(probe);
    XWindowAttributes attributes;
    // XGetWindowAttributes returns zero once the window is gone. The BadWindow error this raises
    // reaches count_errors, not Xlib's default handler, which would exit.
    ASSERT_TRUE(
        test::wait_until([&] { return !XGetWindowAttributes(probe, window, &attributes); }));
    XCloseDisplay(probe);
    post(*source, pid, K::a, false);  // to a window that is gone: an X error, ignored
    // Installing the handler again returns the one in place. It must still be count_errors, so the
    // source has not left a handler of its own behind.
    EXPECT_EQ(XSetErrorHandler(count_errors), count_errors);

    auto own_server = std::make_unique<XServer>();
    ASSERT_FALSE(own_server->display().empty());
    ScopedEnv display("DISPLAY", own_server->display());
    // This source keeps its connection to a server that is shut down below.
    auto lost = KeyEventSource::create(0);
    ASSERT_TRUE(lost);
    auto event = lost->create_keyboard_event(K::a, true);
    ASSERT_TRUE(event);
    own_server.reset();
    // The test expects this post over the dead connection to return, and the next event to be
    // refused.
    lost->post_to_pid(pid, *event);
    EXPECT_FALSE(lost->create_keyboard_event(K::b, true))
        << "nothing more once the display is gone";
    lost.reset();
    // Puts back the handler that was in place before the test.
    XSetErrorHandler(before);
}

}  // namespace
}  // namespace vx
