/*
 * Sends fake pointer and key events to the X server through XTest, over one display connection
 * opened at construction and closed at destruction. Each event is followed by XSync, so it has
 * reached the server before the call returns and test steps stay in order. When there is no
 * display or no XTest, the constructor adds a gtest failure and leaves display_ null, after which
 * every event call does nothing.
 */
#include "support/x_input.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool, ...) clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace vx::test {

XInput::XInput()
{
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        ADD_FAILURE() << "cannot reach the display";
        return;
    }
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
        ADD_FAILURE() << "the X server has no XTest";
        XCloseDisplay(display_);
        display_ = nullptr;
    }
}

XInput::~XInput()
{
    if (display_) XCloseDisplay(display_);
}

void XInput::move(int x, int y)
{
    if (!display_) return;
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
}

void XInput::click(int x, int y)
{
    move(x, y);
    button_event(true);
    button_event(false);
}

void XInput::key(const std::string& keysym, bool shift)
{
    // Shift is pressed before the key and released after it, so the server sees the key while
    // Shift is down.
    if (shift) key_event("Shift_L", true);
    key_event(keysym.c_str(), true);
    key_event(keysym.c_str(), false);
    if (shift) key_event("Shift_L", false);
}

void XInput::key_event(const char* keysym, bool press)
{
    if (!display_) return;
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
    // A keysym name unknown to Xlib, or one that no key on this server produces, gives code 0.
    if (code == 0) {
        ADD_FAILURE() << "no key on this server types " << keysym;
        return;
    }
    XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
    XSync(display_, False);
}

void XInput::button_event(bool press)
{
    if (!display_) return;
    XTestFakeButtonEvent(display_, 1, press ? True : False, CurrentTime);
    XSync(display_, False);
}

}  // namespace vx::test
