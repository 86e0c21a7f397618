#pragma once

// Key and pointer events on the X server named by DISPLAY, made through the XTest extension as
// the user's keyboard and mouse make them: the server hands them to the window that has the
// keyboard focus or lies under the pointer, with nothing marking them as sent.

#include <string>

struct _XDisplay;  // Xlib's Display, whose header defines macros that clash with other names

namespace vx::test {

class XInput {
public:
    XInput();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // False (and the current test has failed) when there is no display or no XTest on it.
    bool ready() const { return display_ != nullptr; }

    // The pointer to (x, y) of the screen.
    void move(int x, int y);
    // The left button pressed and released at (x, y).
    void click(int x, int y);
    // The key of this key symbol ("Tab", "space", "a", "Return") pressed and released, inside
    // a press of the left Shift key when `shift`.
    void key(const std::string& keysym, bool shift = false);

private:
    void key_event(const char* keysym, bool press);
    void button_event(bool press);

    _XDisplay* display_ = nullptr;
};

}  // namespace vx::test
