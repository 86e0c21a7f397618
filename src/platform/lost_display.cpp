#include "platform/lost_display.h"

#include <X11/Xlib.h>

#include <atomic>

namespace vx {

namespace {

std::atomic<void (*)()> g_lost{nullptr};

int on_io_error(Display*)
{
    if (auto* lost = g_lost.load()) lost();
    return 0;
}

}  // namespace

void on_lost_x_display(void (*lost)())
{
    g_lost.store(lost);
    XSetIOErrorHandler(on_io_error);
}

}  // namespace vx
