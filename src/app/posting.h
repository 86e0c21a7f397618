#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/main_window.h"

namespace vx {

using WeakWindow = std::weak_ptr<MainWindow>;

// Queues `work` for the UI thread, from any thread; it runs after the poster returns, in posting
// order, and only while the window exists. Dropped once the event loop has ended.
void post(const WeakWindow& window, std::function<void(MainWindow&)> work);

// The busy indicator: each job posts begin_busy before its work and end_busy once after it.
void begin_busy(const WeakWindow& window, std::string text);
void end_busy(const WeakWindow& window);

// Starts a detached worker thread; the program stops with "failed to spawn thread" if it can't.
void spawn_worker(const char* name, std::function<void()> body);

// Opens and closes the UI thread's door for posts. start_posting() runs on the UI thread once the
// application object exists; stop_posting() runs there before it goes, and drops every closure
// still queued. Posts made while the door is closed are dropped, from any thread.
void start_posting();
void stop_posting();

}  // namespace vx
