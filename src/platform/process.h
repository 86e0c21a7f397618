#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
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
};

// A started program. Nothing here waits for it: call wait_process() to reap it, or leave it
// unreaped so its id cannot be given to another program while the launcher runs.
struct ChildProcess {
    pid_t pid = -1;
    UniqueFd stdout_pipe;  // our read ends, when piped
    UniqueFd stderr_pipe;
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
// goes through one of these. Callable from any thread.
class ProcessSpawner {
public:
    ProcessSpawner() = default;
    ProcessSpawner(const ProcessSpawner&) = delete;
    ProcessSpawner& operator=(const ProcessSpawner&) = delete;

    // As spawn_process(); fails once end_all() has run.
    Result<ChildProcess> spawn(const SpawnOptions& options);

    // Waits for a child of spawn() to end and reaps it: its raw wait status. Fails when
    // end_all() ended and reaped it first, or when it is no child of spawn().
    Result<int> wait(pid_t pid);

    // Starts a program that is the user's rather than the launcher's (a browser, say): in a
    // session of its own, its streams on the null device. Nothing waits for it and end_all()
    // leaves it running; it is reaped when it ends, so it never stays a zombie.
    Result<void> spawn_detached(SpawnOptions options);

    // Sends SIGKILL to a child of spawn() not yet reaped, or to its whole group when it leads
    // one; wait() still reaps it. Whether it was sent.
    bool kill(pid_t pid);

    // Ends every child of spawn() not yet reaped: SIGKILL to it, or to its whole group when it
    // leads one, then reaps it. Nothing is started from then on.
    void end_all();

    // For an end that cannot wait (the program about to leave at once, from any thread): SIGKILL
    // as end_all() sends it, without taking a lock and without reaping; a start under way
    // meanwhile kills its child itself. Nothing is started from then on.
    void kill_all_now() noexcept;

    // The children of spawn() not yet reaped.
    std::size_t children() const;

private:
    struct Child {
        bool own_group = false;
        int slot = -1;  // in targets_, or none when all were taken
    };
    void forget(std::map<pid_t, Child>::iterator child);

    mutable std::mutex mutex_;
    // Child id -> how to end it. An id stays here until it is reaped, so no signal sent from here
    // can reach a process that got the id later.
    std::map<pid_t, Child> children_;  // guarded by mutex_
    bool ended_ = false;               // guarded by mutex_
    // What kill_all_now() signals: the children's ids, or their groups' as negative ids; 0 is a
    // free slot. Written under mutex_, read without it.
    std::array<std::atomic<pid_t>, 64> targets_{};
    std::atomic<bool> killed_now_{false};
};

}  // namespace vx
