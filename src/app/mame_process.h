#pragma once

#include <condition_variable>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "launch/console_text.h"
#include "platform/fd.h"
#include "platform/result.h"

namespace vx {

class Launcher;

// A stop of MAME under way: ready once the process has been killed or found absent.
using MAMEStop = std::shared_future<void>;

// Starts MAME with the window's options on a mame_runner worker; runs on the UI thread. Returns
// at once, silently when the window's MAME path is empty or names nothing; always succeeds.
Result<void> start_mame(Launcher& launcher);

// Stops the MAME that the window started, with whatever MAME started in turn, however it left
// MAME's group or session: the tabs come back at once and a mame_killer ends it. A stop while the start is still
// under way ends MAME as soon as it has started, and the tabs come back once it is gone. The
// stop it started, or nullopt when there is no MAME to end.
std::optional<MAMEStop> end_mame(Launcher& launcher);

// Where the text read from MAME's streams goes on its way to the console, shared by its readers
// and the stop: the reading ends once `end()` is called, and while more of it waits for the UI
// thread than the bound, the readers stop reading, so MAME waits on its pipes instead of the
// launcher's memory growing when the UI thread falls behind.
class MAMEOutput {
public:
    static constexpr std::size_t default_bound = std::size_t{4} << 20;
    explicit MAMEOutput(std::size_t bound = default_bound) : bound_(bound) {}

    // Any thread: no more of MAME's output is read, also by a reader waiting for room.
    void end();
    const ReadCancel& ended() const { return ended_; }

    // A reader, before it reads: waits while the text waiting for the UI thread passes the
    // bound; whether to go on reading (false once ended).
    bool wait_for_room();
    // `bytes` more wait for the UI thread until the ticket goes (its text applied or dropped).
    std::shared_ptr<void> waiting(std::size_t bytes);
    std::size_t waiting_bytes() const;

private:
    const std::size_t bound_;
    ReadCancel ended_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::size_t waiting_ = 0;  // guarded by mutex_
    bool end_ = false;         // guarded by mutex_
};

// One start of MAME, shared by its runner and its stop, which may come before the runner knows
// MAME's id.
class MAMERun {
public:
    // The runner, once the start is over: MAME's id, or 0 when it did not start, and the
    // spawner's handle of it. The stop asked for meanwhile, which the runner now carries out;
    // null when none was.
    std::shared_ptr<std::promise<void>> started(int pid, pid_t handle);

    // What a stop finds: MAME's id and handle once started (0 when it did not start), or, while
    // the start is under way, the stop that the runner will carry out.
    struct StopTarget {
        int pid = 0;
        pid_t handle = 0;
        std::optional<MAMEStop> deferred;
    };
    StopTarget stop();

    MAMEOutput output;

private:
    std::mutex mutex_;
    bool starting_ = true;  // guarded by mutex_, with the rest
    int pid_ = 0;
    pid_t handle_ = 0;
    std::shared_ptr<std::promise<void>> deferred_;
};

// The launcher's MAME: its newest start, the start whose id the window stores, and the stop that
// the close request started. The launcher holds it; UI thread.
class MAMEProcess {
public:
    // The newest start of MAME, which a stop ends.
    const std::shared_ptr<MAMERun>& newest_run() const { return newest_run_; }
    void set_newest_run(std::shared_ptr<MAMERun> run) { newest_run_ = std::move(run); }
    // The start whose id the window stores (the newest that started), which a stop ends after
    // a later start that failed.
    const std::shared_ptr<MAMERun>& stored_run() const { return stored_run_; }
    void set_stored_run(std::shared_ptr<MAMERun> run) { stored_run_ = std::move(run); }

    // The close request: stops MAME as end_mame() does, and keeps the stop for the end.
    void stop_for_close(Launcher& launcher);
    // The end: waits for the stop that the close request started, if any.
    void wait_for_close_stop();

private:
    std::shared_ptr<MAMERun> newest_run_;
    std::shared_ptr<MAMERun> stored_run_;
    std::optional<MAMEStop> close_stop_;
};

// Reads one of MAME's streams into the window's console, 8 KiB at a time, until it ends or
// fails, or `output` ends; with `output`, no more than its bound waits for the UI thread. The
// runner and the error reader do this on their workers.
void read_mame_stream(int fd, ConsoleStream stream, Launcher& launcher,
                      MAMEOutput* output = nullptr);

}  // namespace vx
