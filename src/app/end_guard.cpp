#include "app/end_guard.h"

#include <QObject>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <unistd.h>

#include "platform/lost_display.h"
#include "platform/process.h"

namespace vx {

namespace {

// The spawner of the guarded launcher, for the ends that come under it (a signal handler, an
// exit handler, Xlib's handler of a lost display), with its lowest bit set once a thread has
// begun ending the program. One word, so that it is read and changed at once and without a lock.
std::atomic<std::uintptr_t> g_running{0};
constexpr std::uintptr_t kEnding = 1;

static_assert(alignof(ProcessSpawner) > 1, "the ending bit needs a free bit in the pointer");

}  // namespace

EndGuard::EndGuard(ProcessSpawner& spawner, std::function<void()> on_signal)
    : spawner_(spawner), on_signal_(std::move(on_signal)), signals_(end_children_now)
{
    // A signal ends the launcher as a close request does, so that nothing it started outlives
    // it; one that comes before the window is shown closes it once the event loop runs. A second
    // one during that close ends it at once, as the X server's end does.
    if (signals_.fd() >= 0) {
        signalled_ = std::make_unique<QSocketNotifier>(signals_.fd(), QSocketNotifier::Read);
        QObject::connect(signalled_.get(), &QSocketNotifier::activated, [this] {
            if (signals_.take() && on_signal_) on_signal_();
        });
    }
    std::atexit(end_children_at_exit);
    // An end already under way stays so.
    const auto guarded = reinterpret_cast<std::uintptr_t>(&spawner_);
    std::uintptr_t running = g_running.load();
    while (!g_running.compare_exchange_weak(running, guarded | (running & kEnding))) {
    }
    on_lost_x_display(end_now);
}

EndGuard::~EndGuard()
{
    QObject::disconnect(drawing_);
    // Unless another guard came since, or the program is ending.
    auto guarded = reinterpret_cast<std::uintptr_t>(&spawner_);
    g_running.compare_exchange_strong(guarded, 0);
}

void EndGuard::watch_drawing(QQuickWindow& window)
{
    QObject::disconnect(drawing_);
    drawing_ = QObject::connect(
        &window, &QQuickWindow::sceneGraphInitialized, &window,
        [] { std::atexit(end_children_at_exit); }, Qt::DirectConnection);
}

// Ends what the launcher started, without waiting and without a lock, on one thread only: two
// threads in exit() run the exit handlers at the same time, and the static destructors under a
// drawing render thread crash. Any other thread that comes here waits for the first one to end
// the program. Nothing is left to save.
void EndGuard::end_children_now()
{
    const std::uintptr_t running = g_running.fetch_or(kEnding);
    if (running & kEnding) {
        for (;;) ::pause();  // the first one ends the program
    }
    if (auto* spawner = reinterpret_cast<ProcessSpawner*>(running)) spawner->kill_all_now();
}

// Ends the program at once, after killing what it started.
void EndGuard::end_now()
{
    end_children_now();
    std::_Exit(EXIT_FAILURE);
}

// An exit() while a launcher is guarded.
void EndGuard::end_children_at_exit()
{
    if (g_running.load() & ~kEnding) end_now();
}

}  // namespace vx
