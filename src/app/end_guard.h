#pragma once

#include <QMetaObject>

#include <functional>
#include <memory>

#include "platform/termination_signals.h"

class QQuickWindow;
class QSocketNotifier;

namespace vx {

class ProcessSpawner;

// The end of the program that comes under the launcher, while it lives: SIGTERM, SIGINT and
// SIGHUP call `on_signal` on this thread (the launcher closes its window, as a close request
// does), a second one during that close ends the program at once, and so do an exit() (Qt's,
// when the X server goes, on the UI thread; Xlib's, on the render thread) and a lost X display:
// each first ends every program that `spawner` runs, without waiting and without a lock. It is
// the process's only end state; made and let go of on the UI thread, one at a time.
class EndGuard {
public:
    EndGuard(ProcessSpawner& spawner, std::function<void()> on_signal);
    ~EndGuard();
    EndGuard(const EndGuard&) = delete;
    EndGuard& operator=(const EndGuard&) = delete;

    // Once `window` draws, the exit handler is registered again, so that it runs before the exit
    // handlers of what the drawing loaded.
    void watch_drawing(QQuickWindow& window);

private:
    static void end_children_now();
    [[noreturn]] static void end_now();
    static void end_children_at_exit();

    ProcessSpawner& spawner_;
    std::function<void()> on_signal_;
    TerminationSignals signals_;
    std::unique_ptr<QSocketNotifier> signalled_;
    QMetaObject::Connection drawing_;
};

}  // namespace vx
