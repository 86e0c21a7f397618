#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/process_tree.h"

extern char** environ;

namespace vx {

// The keeper's program (keeper.c), built with the launcher and carried in it.
extern const unsigned char keeper_program_image[];
extern const std::size_t keeper_program_image_size;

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

// The child starts with no blocked signals and SIGPIPE at its default, whatever this process
// has set for its own threads; the flags that say so.
short set_child_signals(SpawnAttr& sa) {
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

// Who the child's process group and session are.
enum class Detachment { none, own_session };

// The child's standard streams as `options` asks: the pipes (our read ends go to `child`) and
// the file actions that give the child the other ends.
struct ChildStreams {
    UniqueFd out_write;
    UniqueFd err_write;
    FileActions fa;
};

Result<void> prepare_streams(const SpawnOptions& options, ChildProcess& child, ChildStreams& streams) {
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

Result<ChildProcess> start_child(const SpawnOptions& options, Detachment detachment) {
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

struct ProcessSpawner::SlotBlock {
    std::array<Slot, 32> slots;
    std::atomic<SlotBlock*> next{nullptr};
    std::unique_ptr<SlotBlock> owned_next;  // what `next` points to
};

namespace {

// Blocks every signal on this thread for the scope's life, so that no handler runs here while
// a start has a child that kill_all_now() could not see: it would wait for this very start.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t before_;
};

// Counts a start under way for the scope's life.
class Starting {
public:
    explicit Starting(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
    ~Starting() { count_.fetch_sub(1); }
    Starting(const Starting&) = delete;
    Starting& operator=(const Starting&) = delete;

private:
    std::atomic<int>& count_;
};

void close_hold(std::atomic<int>& hold) noexcept {
    if (const int fd = hold.exchange(-1); fd >= 0) ::close(fd);
}

// A descriptor at 10 or above, closed on exec, that a start's file actions (dup2 into 0 to 4)
// leave alone.
Result<UniqueFd> high_descriptor(UniqueFd fd) {
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 10);
    if (moved < 0) return os_error("fcntl", errno);
    return UniqueFd(moved);
}

std::vector<pid_t> descendants_of(pid_t ancestor) {
    std::size_t count = 0;
    pid_t* found = vx_descendants(ancestor, &count);
    std::vector<pid_t> pids(found, found + count);
    std::free(found);
    return pids;
}

}  // namespace

ProcessSpawner::ProcessSpawner() : slots_(std::make_unique<SlotBlock>()) {
    for (Slot& slot : slots_->slots) free_slots_.push_back(&slot);
}

ProcessSpawner::~ProcessSpawner() {
    // A keeper whose hold pipe closes ends what it keeps.
    for (SlotBlock* block = slots_.get(); block; block = block->next.load())
        for (Slot& slot : block->slots) close_hold(slot.hold);
}

ProcessSpawner::Slot* ProcessSpawner::take_slot() {
    if (free_slots_.empty()) {
        SlotBlock* last = slots_.get();
        while (last->owned_next) last = last->owned_next.get();
        last->owned_next = std::make_unique<SlotBlock>();
        for (Slot& slot : last->owned_next->slots) free_slots_.push_back(&slot);
        // Once linked, kill_all_now() walks it too.
        last->next.store(last->owned_next.get());
    }
    Slot* slot = free_slots_.back();
    free_slots_.pop_back();
    return slot;
}

int ProcessSpawner::keeper_program() {
    if (keeper_tried_) return keeper_program_.get();
    keeper_tried_ = true;
    UniqueFd image(static_cast<int>(::memfd_create("vexillo-keeper", MFD_CLOEXEC | MFD_ALLOW_SEALING)));
    if (!image.valid() || !write_all(image.get(), keeper_program_image, keeper_program_image_size)) return -1;
    ::fcntl(image.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    // Run from a descriptor that cannot write it (a file open for writing cannot be run), and
    // one that no file action of a start overwrites.
    auto readable = open_file("/proc/self/fd/" + std::to_string(image.get()), O_RDONLY);
    if (!readable) return -1;
    auto high = high_descriptor(std::move(*readable));
    if (high) keeper_program_ = std::move(*high);
    return keeper_program_.get();
}

Result<ChildProcess> ProcessSpawner::start_kept(const SpawnOptions& options, int keeper) {
    ChildProcess child;
    ChildStreams streams;
    if (auto r = prepare_streams(options, child, streams); !r) return r.error();
    // The hold pipe's write end stays with the launcher alone (closed on exec, so no other
    // program it starts holds it): it closes when the launcher ends, however that comes.
    UniqueFd hold_read, hold_write, report_read, report_write;
    if (auto r = make_pipe(hold_read, hold_write); !r) return r.error();
    if (auto r = make_pipe(report_read, report_write); !r) return r.error();
    auto hold_end = high_descriptor(std::move(hold_read));
    if (!hold_end) return hold_end.error();
    auto report_end = high_descriptor(std::move(report_write));
    if (!report_end) return report_end.error();
    FileActions& fa = streams.fa;
    int rc = posix_spawn_file_actions_adddup2(&fa.actions, hold_end->get(), 3);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&fa.actions, report_end->get(), 4);
    if (rc != 0) return os_error("spawn setup", rc);
    SpawnAttr sa;
    set_child_signals(sa);

    // keeper n|d<folder> PROGRAM ARGUMENT...
    const std::string folder = options.working_dir ? "d" + *options.working_dir : "n";
    std::vector<char*> argv;
    argv.reserve(options.arguments.size() + 4);
    argv.push_back(const_cast<char*>("vexillo-keeper"));
    argv.push_back(const_cast<char*>(folder.c_str()));
    argv.push_back(const_cast<char*>(options.program.c_str()));
    for (const std::string& arg : options.arguments) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string keeper_path = "/proc/self/fd/" + std::to_string(keeper);
    pid_t keeper_pid = -1;
    rc = posix_spawn(&keeper_pid, keeper_path.c_str(), &fa.actions, &sa.attr, argv.data(), environ);
    if (rc != 0) return os_error("spawn", rc);
    hold_end->reset();
    report_end->reset();
    streams.out_write.reset();
    streams.err_write.reset();

    // The keeper says once whether the program runs.
    int report[2] = {0, 0};
    const auto got = read_full(report_read.get(), report, sizeof report);
    if (!got || *got != sizeof report || report[0] != 1 || report[1] <= 0) {
        ::kill(keeper_pid, SIGKILL);
        (void)wait_process(keeper_pid);
        return os_error("spawn", got && *got == sizeof report && report[0] == 2 ? report[1] : ECHILD);
    }
    child.pid = report[1];
    child.keeper = keeper_pid;
    Slot* slot = take_slot();
    slot->hold.store(hold_write.release());
    children_.emplace(keeper_pid, Child{false, child.pid, true, true, std::move(report_read), ++started_, slot});
    // kill_all_now() either sees the slot or has already begun: then the keeper ends it here.
    if (killed_now_.load()) close_hold(slot->hold);
    return child;
}

Result<ChildProcess> ProcessSpawner::spawn(const SpawnOptions& options) {
    SignalsBlocked blocked;
    // Held across the start, so end_all() either refuses it or sees the child.
    std::lock_guard lock(mutex_);
    if (ended_ || killed_now_.load()) return Error{"The launcher is ending: nothing is started any more."};
    if (options.keep_tree) {
        if (const int keeper = keeper_program(); keeper >= 0) return start_kept(options, keeper);
        // No keeper can be run here (no /proc, say): the program runs alone in the launcher's
        // group, and ending it ends it alone.
        SpawnOptions alone = options;
        alone.own_process_group = false;
        return spawn_plain(alone);
    }
    return spawn_plain(options);
}

Result<ChildProcess> ProcessSpawner::spawn_plain(const SpawnOptions& options) {
    // kill_all_now() waits for this start before it looks at the slots, or this start sees that
    // it has begun and starts nothing.
    Starting starting(starting_);
    if (killed_now_.load()) return Error{"The launcher is ending: nothing is started any more."};
    auto child = start_child(options, Detachment::none);
    if (!child) return child;
    Slot* slot = take_slot();
    const pid_t target = options.own_process_group ? -child->pid : child->pid;
    slot->target.store(target);
    children_.emplace(child->pid, Child{options.own_process_group, child->pid, false, options.keep_tree,
                                        UniqueFd(), ++started_, slot});
    // Should kill_all_now() have stopped waiting for this start, its child ends here.
    if (killed_now_.load()) ::kill(target, SIGKILL);
    return child;
}

void ProcessSpawner::forget(std::map<pid_t, Child>::iterator child) {
    child->second.slot->target.store(0);
    close_hold(child->second.slot->hold);
    free_slots_.push_back(child->second.slot);
    children_.erase(child);
}

Result<int> ProcessSpawner::wait(pid_t handle) {
    // Waits without reaping: the id stays the child's until it is forgotten here, under the
    // lock, so end_all() never signals an id that has been given to another process.
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(handle), &info, WEXITED | WNOWAIT) == 0) break;
        if (errno == EINTR) continue;
        if (errno == ECHILD) break;  // reaped by end_all() meanwhile, or never ours
        return os_error("waitid", errno);
    }
    std::lock_guard lock(mutex_);
    const auto child = children_.find(handle);
    if (child == children_.end()) return Error{"The program was ended with the launcher."};
    forget(child);
    return wait_process(handle);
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

bool ProcessSpawner::kill(pid_t handle) {
    std::lock_guard lock(mutex_);
    const auto child = children_.find(handle);
    if (child == children_.end()) return false;
    if (child->second.kept) {
        close_hold(child->second.slot->hold);
        return true;
    }
    return ::kill(child->second.own_group ? -handle : handle, SIGKILL) == 0;
}

std::vector<pid_t> ProcessSpawner::kept_processes(pid_t program) const {
    std::lock_guard lock(mutex_);
    // A program's id can be given again while an earlier keeper still ends what it keeps.
    const Child* newest = nullptr;
    pid_t keeper = 0;
    for (const auto& [handle, child] : children_) {
        if (child.keep_asked && child.program == program && (!newest || child.order > newest->order)) {
            newest = &child;
            keeper = handle;
        }
    }
    if (!newest) return {};
    // Looked up under the lock: the child is not reaped meanwhile, so its id names no other.
    if (newest->kept) return descendants_of(keeper);
    std::vector<pid_t> alone = descendants_of(program);
    alone.insert(alone.begin(), program);
    return alone;
}

void ProcessSpawner::end_all() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    for (const auto& [handle, child] : children_) {
        if (child.kept)
            close_hold(child.slot->hold);
        else
            ::kill(child.own_group ? -handle : handle, SIGKILL);
    }
    // Killed, each ends at once; reaped, it leaves no zombie either. A keeper hangs up its report
    // pipe as it ends, once what it kept has ended.
    std::vector<pollfd> keepers;
    std::vector<pid_t> keeper_ids;
    for (const auto& [handle, child] : children_) {
        if (!child.kept) {
            (void)wait_process(handle);
        } else {
            keepers.push_back(pollfd{child.report.get(), POLLIN, 0});
            keeper_ids.push_back(handle);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (std::size_t left = keepers.size(); left > 0;) {
        const auto time_left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (time_left.count() <= 0) break;
        const int ready = ::poll(keepers.data(), keepers.size(), static_cast<int>(time_left.count()));
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t i = 0; i < keepers.size(); ++i) {
            if (keepers[i].fd < 0 || keepers[i].revents == 0) continue;
            keepers[i].fd = -1;  // poll() passes over it from now on
            (void)wait_process(keeper_ids[i]);
            --left;
        }
    }
    while (!children_.empty()) forget(children_.begin());
}

void ProcessSpawner::kill_all_now() noexcept {
    killed_now_.store(true);
    // A start under way has its child but perhaps no slot yet: it takes a moment.
    timespec pause{0, 1000000};
    for (int waited = 0; starting_.load() > 0 && waited < 2000; ++waited) ::nanosleep(&pause, nullptr);
    for (SlotBlock* block = slots_.get(); block; block = block->next.load()) {
        for (Slot& slot : block->slots) {
            if (const pid_t target = slot.target.load(); target != 0) ::kill(target, SIGKILL);
            close_hold(slot.hold);
        }
    }
}

std::size_t ProcessSpawner::children() const {
    std::lock_guard lock(mutex_);
    return children_.size();
}

}  // namespace vx
