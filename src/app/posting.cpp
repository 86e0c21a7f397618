#include "app/posting.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace vx {

namespace {

// The object on the UI thread that posted closures are queued for. Deleting it drops what is
// still queued. The state is never destroyed: detached workers may still post while the
// process runs its exit handlers.
struct PostTarget {
    std::mutex mutex;
    QObject* receiver = nullptr;  // guarded by mutex
};

PostTarget& target()
{
    static auto* state = new PostTarget;
    return *state;
}

}  // namespace

void start_posting()
{
    auto& t = target();
    std::lock_guard lock(t.mutex);
    if (!t.receiver && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread())
        t.receiver = new QObject;
}

void stop_posting()
{
    auto& t = target();
    QObject* receiver = nullptr;
    {
        std::lock_guard lock(t.mutex);
        receiver = t.receiver;
        t.receiver = nullptr;
    }
    // No post can reach it any more; its queued closures are dropped with it.
    delete receiver;
}

void post(const WeakWindow& window, std::function<void(MainWindow&)> work)
{
    auto& t = target();
    std::lock_guard lock(t.mutex);
    if (!t.receiver)
        return;
    // Queued even on the UI thread, so a closure never runs inside the code that posted it.
    QMetaObject::invokeMethod(
        t.receiver,
        [window, work = std::move(work)] {
            if (auto strong = MainWindow::upgrade(window))
                work(*strong);
        },
        Qt::QueuedConnection);
}

void begin_busy(const WeakWindow& window, std::string text)
{
    post(window, [text = std::move(text)](MainWindow& w) {
        w.set_busy_text_utf8(text);
        w.set_busy_count(w.busy_count() + 1);
    });
}

void end_busy(const WeakWindow& window)
{
    post(window, [](MainWindow& w) { w.set_busy_count(w.busy_count() - 1); });
}

void spawn_worker(const char* name, std::function<void()> body)
{
    // Linux keeps at most 15 bytes of a thread's name.
    std::string short_name = std::string(name).substr(0, 15);
    try {
        std::thread([short_name = std::move(short_name), body = std::move(body)] {
            pthread_setname_np(pthread_self(), short_name.c_str());
            body();
        }).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
}

}  // namespace vx
