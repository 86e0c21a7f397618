#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "ui/main_window.h"

class QObject;

namespace vx {

using WeakWindow = std::weak_ptr<MainWindow>;

// The UI thread's queue of work posted from any thread: each piece runs on the UI thread, after
// the code that posted it has returned, in posting order. Once closed it drops what is still
// queued and every later post, from any thread.
class UiQueue {
public:
    // On the UI thread, once the application object exists; without one it starts closed.
    UiQueue();
    ~UiQueue();
    UiQueue(const UiQueue&) = delete;
    UiQueue& operator=(const UiQueue&) = delete;

    void post(std::function<void()> work);
    // UI thread.
    void close();

    // UI thread. While held, work that comes due waits, in posting order, and runs once the
    // last hold is released, before anything posted later.
    void hold();
    void release();

private:
    class Receiver;
    std::mutex mutex_;
    Receiver* receiver_ = nullptr;  // guarded by mutex_; lives on the UI thread
};

// Starts a detached thread under `name` (cut to the 15 bytes Linux keeps); the program stops
// with "failed to spawn thread" if it can't.
void start_detached_thread(const char* name, std::function<void()> body);

}  // namespace vx
