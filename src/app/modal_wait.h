#pragma once

#include <mutex>

class QObject;

namespace vx {

// What a wait on the UI thread (Launcher::wait_on_ui_thread) waits for: set once, from any
// thread, and the wait ends at once.
class Completion {
public:
    Completion() = default;
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    // Any thread.
    void set();
    bool is_set() const;

    // The wait's, on the UI thread: from now on set() wakes the event loop of `loop`'s thread
    // through it; null: no more.
    void wake_through(QObject* loop);

private:
    mutable std::mutex mutex_;
    bool set_ = false;         // guarded by mutex_
    QObject* loop_ = nullptr;  // guarded by mutex_
};

}  // namespace vx
