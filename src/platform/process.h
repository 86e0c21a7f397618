#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fd.h"
#include "platform/result.h"

namespace vx {

enum class StdinMode { null_device, inherit };

struct SpawnOptions {
    // Run directly, never through a shell; a name without "/" is looked up along PATH.
    std::string program;
    // Handed to the program one by one, after the program itself as its first argument.
    std::vector<std::string> arguments;
    // The launcher's own working folder when absent.
    std::optional<std::string> working_dir;
    StdinMode stdin_mode = StdinMode::null_device;
    // Unpiped streams go where the launcher's own go.
    bool pipe_stdout = false;
    bool pipe_stderr = false;
    // Unpiped streams sent to the null device instead.
    bool discard_stdout = false;
    bool discard_stderr = false;
    // In a process group of its own, which it leads, so that ending it can end what it started
    // too. Not for a program that reads the launcher's terminal: outside the terminal's
    // foreground group it would be stopped.
    bool own_process_group = false;
    // Kept, with everything it starts, below a keeper process of its own that stays in the
    // launcher's process group, and so in the terminal's foreground group: the program may read
    // the terminal, and the terminal's signals reach it. Ending it ends all of that, also what
    // put itself in a group or session of its own or lost its parent, and the launcher's end
    // ends it however the launcher ends (the keeper notices). ProcessSpawner only.
    bool keep_tree = false;
};

// A started program. Nothing here waits for it: call wait_process() to reap it, or leave it
// unreaped so its id cannot be given to another program while the launcher runs.
struct ChildProcess {
    pid_t pid = -1;        // the program's
    pid_t keeper = 0;      // its keeper's, when kept
    UniqueFd stdout_pipe;  // our read ends, when piped
    UniqueFd stderr_pipe;

    // What ProcessSpawner knows it by: its keeper, or the program itself.
    pid_t handle() const { return keeper > 0 ? keeper : pid; }
};

// Starts the program. Fails when it cannot be run: missing, a folder, no execute permission,
// not an executable, or the working folder cannot be entered.
Result<ChildProcess> spawn_process(const SpawnOptions& options);

using ChunkHandler = std::function<void(std::string_view)>;

// Reads the child's open pipes at the same time, handing each piece to its handler as it
// arrives, until the child has closed them all. The pipes are closed on return.
Result<void> drain_pipes(ChildProcess& child, const ChunkHandler& on_stdout,
                         const ChunkHandler& on_stderr);

// Waits for the child to end and reaps it; the raw wait status.
Result<int> wait_process(pid_t pid);

// Sends SIGKILL to the process if a process of that id exists; whether it was sent.
bool kill_if_exists(pid_t pid);

// Starts the launcher's programs and remembers each until it is reaped, so that whatever is
// still running when the launcher ends can be ended with it. Every program the launcher starts
// goes through one of these. Callable from any thread. Children are named by their handle().
class ProcessSpawner {
public:
    ProcessSpawner();
    ~ProcessSpawner();
    ProcessSpawner(const ProcessSpawner&) = delete;
    ProcessSpawner& operator=(const ProcessSpawner&) = delete;

    // As spawn_process(), and keep_tree as SpawnOptions says; fails once end_all() or
    // kill_all_now() has run.
    Result<ChildProcess> spawn(const SpawnOptions& options);

    // Waits for a child of spawn() to end and reaps it: its raw wait status; for a kept program,
    // its keeper's, once everything kept with it has ended. Fails when end_all() ended and
    // reaped it first, or when it is no child of spawn().
    Result<int> wait(pid_t handle);

    // Starts a program that is the user's rather than the launcher's (a browser, say): in a
    // session of its own, its streams on the null device. Nothing waits for it and end_all()
    // leaves it running; it is reaped when it ends, so it never stays a zombie.
    Result<void> spawn_detached(SpawnOptions options);

    // Ends a child of spawn() not yet reaped: SIGKILL to it, or to its whole group when it leads
    // one; a kept program's keeper ends everything kept with it, and then itself. wait() still
    // reaps it. Whether it was sent.
    bool kill(pid_t handle);

    // The processes of the newest kept child not yet reaped whose program has this id: the
    // program and everything kept with it (its keeper not among them). None when there is no
    // such child.
    std::vector<pid_t> kept_processes(pid_t program) const;

    // Ends every child of spawn() not yet reaped, as kill() does, and reaps it; a keeper still
    // ending what it keeps after a few seconds is left to finish alone. Nothing is started from
    // then on.
    void end_all();

    // For an end that cannot wait (the program about to leave at once, from any thread, a signal
    // handler included): ends the children as end_all() does, without taking a lock and without
    // reaping, once a start under way has its child (it waits for that a bounded time).
    // Nothing is started from then on.
    void kill_all_now() noexcept;

    // The children of spawn() not yet reaped.
    std::size_t children() const;

private:
    // How kill_all_now() reaches one child: the id to signal (the child's, or its group's as a
    // negative id), or the hold pipe of a keeper to close; 0 and -1 when unused. Written under
    // mutex_ and read without it; the hold pipe is closed by whoever takes it out.
    struct Slot {
        std::atomic<pid_t> target{0};
        std::atomic<int> hold{-1};
    };
    struct SlotBlock;
    struct Child {
        bool own_group = false;
        pid_t program = 0;        // the program's id (the child's own, unless kept)
        bool kept = false;        // below a keeper
        bool keep_asked = false;  // kept, or alone where no keeper could run
        UniqueFd report;          // a keeper's report pipe, which hangs up when the keeper ends
        std::uint64_t order = 0;
        Slot* slot = nullptr;
    };
    Result<ChildProcess> spawn_plain(const SpawnOptions& options);
    Result<ChildProcess> start_kept(const SpawnOptions& options, int keeper_program);
    int keeper_program();
    Slot* take_slot();
    void forget(std::map<pid_t, Child>::iterator child);

    mutable std::mutex mutex_;
    // Child id -> how to end it. An id stays here until it is reaped, so no signal sent from here
    // can reach a process that got the id later.
    std::map<pid_t, Child> children_;  // guarded by mutex_
    bool ended_ = false;               // guarded by mutex_
    std::uint64_t started_ = 0;        // guarded by mutex_
    // The slots, in blocks that are linked as more are needed and freed with the spawner.
    std::unique_ptr<SlotBlock> slots_;
    std::vector<Slot*> free_slots_;  // guarded by mutex_
    // The keeper's program, in a sealed memory file made at the first kept start.
    UniqueFd keeper_program_;       // guarded by mutex_
    bool keeper_tried_ = false;     // guarded by mutex_
    std::atomic<int> starting_{0};  // starts under way whose child no slot may name yet
    std::atomic<bool> killed_now_{false};
};

}  // namespace vx
