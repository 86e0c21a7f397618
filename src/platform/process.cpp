#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace vx {

namespace {

Error os_error(const char* what, int err) {
    return Error{std::string(what) + ": " + std::strerror(err)};
}

// A pipe whose two ends are closed on exec, so no other program started meanwhile (from any
// thread) inherits them; the child gets its end by dup2, which clears the flag.
Result<void> make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return os_error("pipe", errno);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return ok();
}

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

// Who the child's process group and session are.
enum class Detachment { none, own_session };

Result<ChildProcess> start_child(const SpawnOptions& options, Detachment detachment) {
    ChildProcess child;
    UniqueFd out_write;
    UniqueFd err_write;
    if (options.pipe_stdout) {
        if (auto r = make_pipe(child.stdout_pipe, out_write); !r) return r.error();
    }
    if (options.pipe_stderr) {
        if (auto r = make_pipe(child.stderr_pipe, err_write); !r) return r.error();
    }

    FileActions fa;
    int rc = 0;
    if (options.stdin_mode == StdinMode::null_device) {
        rc = posix_spawn_file_actions_addopen(&fa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (rc == 0 && out_write.valid()) {
        rc = posix_spawn_file_actions_adddup2(&fa.actions, out_write.get(), STDOUT_FILENO);
    }
    if (rc == 0 && err_write.valid()) {
        rc = posix_spawn_file_actions_adddup2(&fa.actions, err_write.get(), STDERR_FILENO);
    }
    if (rc == 0 && !out_write.valid() && options.discard_stdout) {
        rc = posix_spawn_file_actions_addopen(&fa.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (rc == 0 && !err_write.valid() && options.discard_stderr) {
        rc = posix_spawn_file_actions_addopen(&fa.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (rc == 0 && options.working_dir) {
        rc = posix_spawn_file_actions_addchdir_np(&fa.actions, options.working_dir->c_str());
    }
    if (rc != 0) return os_error("spawn setup", rc);

    // The child starts with no blocked signals and SIGPIPE at its default, whatever this
    // process has set for its own threads.
    SpawnAttr sa;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&sa.attr, &none);
    posix_spawnattr_setsigdefault(&sa.attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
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

}  // namespace

Result<ChildProcess> spawn_process(const SpawnOptions& options) {
    return start_child(options, Detachment::none);
}

Result<void> drain_pipes(ChildProcess& child, const ChunkHandler& on_stdout,
                         const ChunkHandler& on_stderr) {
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

Result<int> wait_process(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return status;
        if (errno != EINTR) return os_error("waitpid", errno);
    }
}

bool kill_if_exists(pid_t pid) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0) return false;
    return ::kill(pid, SIGKILL) == 0;
}

Result<ChildProcess> ProcessSpawner::spawn(const SpawnOptions& options) {
    // Held across the start, so end_all() either refuses it or sees the child.
    std::lock_guard lock(mutex_);
    if (ended_ || killed_now_.load()) return Error{"The launcher is ending: nothing is started any more."};
    auto child = start_child(options, Detachment::none);
    if (!child) return child;
    const pid_t target = options.own_process_group ? -child->pid : child->pid;
    Child entry{options.own_process_group, -1};
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        if (targets_[i].load() == 0) {
            targets_[i].store(target);
            entry.slot = static_cast<int>(i);
            break;
        }
    }
    children_.emplace(child->pid, entry);
    // kill_all_now() either sees the slot or has already begun: then this child ends here.
    if (killed_now_.load()) ::kill(target, SIGKILL);
    return child;
}

void ProcessSpawner::forget(std::map<pid_t, Child>::iterator child) {
    if (child->second.slot >= 0) targets_[static_cast<std::size_t>(child->second.slot)].store(0);
    children_.erase(child);
}

Result<int> ProcessSpawner::wait(pid_t pid) {
    // Waits without reaping: the id stays the child's until it is forgotten here, under the
    // lock, so end_all() never signals an id that has been given to another process.
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) break;
        if (errno == EINTR) continue;
        if (errno == ECHILD) break;  // reaped by end_all() meanwhile, or never ours
        return os_error("waitid", errno);
    }
    std::lock_guard lock(mutex_);
    const auto child = children_.find(pid);
    if (child == children_.end()) return Error{"The program was ended with the launcher."};
    forget(child);
    return wait_process(pid);
}

Result<void> ProcessSpawner::spawn_detached(SpawnOptions options) {
    options.stdin_mode = StdinMode::null_device;
    options.pipe_stdout = options.pipe_stderr = false;
    options.discard_stdout = options.discard_stderr = true;
    pid_t pid = -1;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return Error{"The launcher is ending: nothing is started any more."};
        auto child = start_child(options, Detachment::own_session);
        if (!child) return child.error();
        pid = child->pid;
    }
    // Its own reaper, which nothing waits for; without a thread it stays a zombie until the
    // launcher ends.
    try {
        std::thread([pid] { (void)wait_process(pid); }).detach();
    } catch (const std::system_error&) {
    }
    return ok();
}

bool ProcessSpawner::kill(pid_t pid) {
    std::lock_guard lock(mutex_);
    const auto child = children_.find(pid);
    if (child == children_.end()) return false;
    return ::kill(child->second.own_group ? -pid : pid, SIGKILL) == 0;
}

void ProcessSpawner::end_all() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    for (const auto& [pid, child] : children_) ::kill(child.own_group ? -pid : pid, SIGKILL);
    // Killed, each ends at once; reaped, it leaves no zombie either.
    for (const auto& [pid, child] : children_) (void)wait_process(pid);
    children_.clear();
    for (auto& target : targets_) target.store(0);
}

void ProcessSpawner::kill_all_now() noexcept {
    killed_now_.store(true);
    for (const auto& target : targets_) {
        if (const pid_t id = target.load(); id != 0) ::kill(id, SIGKILL);
    }
}

std::size_t ProcessSpawner::children() const {
    std::lock_guard lock(mutex_);
    return children_.size();
}

}  // namespace vx
