#pragma once

// What the files of the process module share (process.cpp, process_spawner.cpp,
// process_keeper.cpp, process_end_now.cpp); nothing else uses it.

#include <spawn.h>
#include <unistd.h>

#include <atomic>

#include "platform/process.h"

namespace vx {

Error os_error(const char* what, int err);

// A pipe whose two ends are closed on exec, so no other program started meanwhile (from any
// thread) inherits them; the child gets its end by dup2, which clears the flag.
Result<void> make_pipe(UniqueFd& read_end, UniqueFd& write_end);

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttr {
    posix_spawnattr_t attr;
    SpawnAttr() { posix_spawnattr_init(&attr); }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

// The child starts with no blocked signals and SIGPIPE at its default, whatever this process
// has set for its own threads; the flags that say so.
short set_child_signals(SpawnAttr& sa);

// Who the child's process group and session are.
enum class Detachment { none, own_session };

// The child's standard streams as `options` asks: the pipes (our read ends go to `child`) and
// the file actions that give the child the other ends.
struct ChildStreams {
    UniqueFd out_write;
    UniqueFd err_write;
    FileActions fa;
};

Result<void> prepare_streams(const SpawnOptions& options, ChildProcess& child,
                             ChildStreams& streams);

// Starts the program as spawn_process() does; `detachment` puts it in a session of its own.
Result<ChildProcess> start_child(const SpawnOptions& options, Detachment detachment);

// Closes a keeper's hold pipe, once: whoever takes it out of `hold` closes it. Async-signal-safe.
inline void close_hold(std::atomic<int>& hold) noexcept
{
    if (const int fd = hold.exchange(-1); fd >= 0) ::close(fd);
}

}  // namespace vx
