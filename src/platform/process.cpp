#include "platform/process.h"

// Starting a program (posix_spawn, no shell), reading its pipes, waiting for it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/process_parts.h"

extern char** environ;

namespace vx {

Error os_error(const char* what, int err)
{
    return Error{std::string(what) + ": " + std::strerror(err)};
}

Result<void> make_pipe(UniqueFd& read_end, UniqueFd& write_end)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return os_error("pipe", errno);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return ok();
}

short set_child_signals(SpawnAttr& sa)
{
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&sa.attr, &none);
    posix_spawnattr_setsigdefault(&sa.attr, &defaults);
    const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    posix_spawnattr_setflags(&sa.attr, flags);
    return flags;
}

Result<void> prepare_streams(const SpawnOptions& options, ChildProcess& child,
                             ChildStreams& streams)
{
    if (options.pipe_stdout) {
        if (auto r = make_pipe(child.stdout_pipe, streams.out_write); !r) return r.error();
    }
    if (options.pipe_stderr) {
        if (auto r = make_pipe(child.stderr_pipe, streams.err_write); !r) return r.error();
    }
    auto* fa = &streams.fa.actions;
    int rc = 0;
    if (options.stdin_mode == StdinMode::null_device) {
        rc = posix_spawn_file_actions_addopen(fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (rc == 0 && streams.out_write.valid()) {
        rc = posix_spawn_file_actions_adddup2(fa, streams.out_write.get(), STDOUT_FILENO);
    }
    if (rc == 0 && streams.err_write.valid()) {
        rc = posix_spawn_file_actions_adddup2(fa, streams.err_write.get(), STDERR_FILENO);
    }
    if (rc == 0 && !streams.out_write.valid() && options.discard_stdout) {
        rc = posix_spawn_file_actions_addopen(fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (rc == 0 && !streams.err_write.valid() && options.discard_stderr) {
        rc = posix_spawn_file_actions_addopen(fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (rc != 0) return os_error("spawn setup", rc);
    return ok();
}

Result<ChildProcess> start_child(const SpawnOptions& options, Detachment detachment)
{
    ChildProcess child;
    ChildStreams streams;
    if (auto r = prepare_streams(options, child, streams); !r) return r.error();
    FileActions& fa = streams.fa;
    int rc = 0;
    if (options.working_dir) {
        rc = posix_spawn_file_actions_addchdir_np(&fa.actions, options.working_dir->c_str());
    }
    if (rc != 0) return os_error("spawn setup", rc);

    SpawnAttr sa;
    short flags = set_child_signals(sa);
    if (detachment == Detachment::own_session) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.own_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&sa.attr, 0);
    }
    posix_spawnattr_setflags(&sa.attr, flags);

    std::vector<char*> argv;
    argv.reserve(options.arguments.size() + 2);
    argv.push_back(const_cast<char*>(options.program.c_str()));
    for (const std::string& arg : options.arguments) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // glibc reports a failed exec (missing, not executable, no permission) as the result of
    // posix_spawnp itself, and never retries a file through a shell.
    pid_t pid = -1;
    rc = posix_spawnp(&pid, options.program.c_str(), &fa.actions, &sa.attr, argv.data(), environ);
    if (rc != 0) return os_error("spawn", rc);
    child.pid = pid;
    return child;
}

Result<ChildProcess> spawn_process(const SpawnOptions& options)
{
    return start_child(options, Detachment::none);
}

Result<void> drain_pipes(ChildProcess& child, const ChunkHandler& on_stdout,
                         const ChunkHandler& on_stderr)
{
    // MAME prints its machine list in hundreds of thousands of tiny writes. Waking up for each
    // of them costs more than reading the list: after a short read, let the pipe fill for a
    // moment (a larger pipe, where the system allows it, keeps the writer from blocking).
    constexpr std::size_t buffer_size = 256 * 1024;
    constexpr auto fill_pause = std::chrono::milliseconds(1);
#ifdef F_SETPIPE_SZ
    for (UniqueFd* fd : {&child.stdout_pipe, &child.stderr_pipe}) {
        if (fd->valid()) ::fcntl(fd->get(), F_SETPIPE_SZ, 1024 * 1024);
    }
#endif
    std::vector<char> buffer(buffer_size);
    UniqueFd* pipes[2] = {&child.stdout_pipe, &child.stderr_pipe};
    const ChunkHandler* handlers[2] = {&on_stdout, &on_stderr};
    for (;;) {
        pollfd fds[2];
        int which[2];
        nfds_t n = 0;
        for (int i = 0; i < 2; ++i) {
            if (!pipes[i]->valid()) continue;
            fds[n] = pollfd{pipes[i]->get(), POLLIN, 0};
            which[n] = i;
            ++n;
        }
        if (n == 0) return ok();
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            child.stdout_pipe.reset();
            child.stderr_pipe.reset();
            return os_error("poll", err);
        }
        bool short_read = false;
        for (nfds_t k = 0; k < n; ++k) {
            if (fds[k].revents == 0) continue;
            const int i = which[k];
            const ssize_t got = ::read(pipes[i]->get(), buffer.data(), buffer.size());
            if (got > 0) {
                if (*handlers[i]) {
                    (*handlers[i])(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
                }
                if (static_cast<std::size_t>(got) < buffer_size / 4) short_read = true;
            } else if (got == 0) {
                pipes[i]->reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                const int err = errno;
                child.stdout_pipe.reset();
                child.stderr_pipe.reset();
                return os_error("read", err);
            }
        }
        if (short_read) std::this_thread::sleep_for(fill_pause);
    }
}

Result<int> wait_process(pid_t pid)
{
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return status;
        if (errno != EINTR) return os_error("waitpid", errno);
    }
}

bool kill_if_exists(pid_t pid)
{
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0) return false;
    return ::kill(pid, SIGKILL) == 0;
}

}  // namespace vx
