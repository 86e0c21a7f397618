#include "platform/process.h"

// The spawner's record of its children, under its lock: starts, waits, kills and the end.

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/process_parts.h"
#include "platform/process_tree.h"

namespace vx {

namespace {

// Blocks every signal on this thread for the scope's life, so that no handler runs here while
// a start has a child that kill_all_now() could not see: it would wait for this very start.
class SignalsBlocked {
public:
    SignalsBlocked()
    {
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

std::vector<pid_t> descendants_of(pid_t ancestor)
{
    std::size_t count = 0;
    pid_t* found = vx_descendants(ancestor, &count);
    std::vector<pid_t> pids(found, found + count);
    std::free(found);
    return pids;
}

}  // namespace

Result<ChildProcess> ProcessSpawner::spawn(const SpawnOptions& options)
{
    SignalsBlocked blocked;
    // Held across the start, so end_all() either refuses it or sees the child.
    std::lock_guard lock(mutex_);
    if (ended_ || killed_now_.load())
        return Error{"The launcher is ending: nothing is started any more."};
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

Result<ChildProcess> ProcessSpawner::spawn_plain(const SpawnOptions& options)
{
    // kill_all_now() waits for this start before it looks at the slots, or this start sees that
    // it has begun and starts nothing.
    Starting starting(starting_);
    if (killed_now_.load()) return Error{"The launcher is ending: nothing is started any more."};
    auto child = start_child(options, Detachment::none);
    if (!child) return child;
    Slot* slot = take_slot();
    const pid_t target = options.own_process_group ? -child->pid : child->pid;
    slot->target.store(target);
    children_.emplace(child->pid,
                      Child{options.own_process_group, child->pid, false, options.keep_tree,
                            UniqueFd(), ++started_, slot});
    // Should kill_all_now() have stopped waiting for this start, its child ends here.
    if (killed_now_.load()) ::kill(target, SIGKILL);
    return child;
}

void ProcessSpawner::forget(std::map<pid_t, Child>::iterator child)
{
    child->second.slot->target.store(0);
    close_hold(child->second.slot->hold);
    free_slots_.push_back(child->second.slot);
    children_.erase(child);
}

Result<int> ProcessSpawner::wait(pid_t handle)
{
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

Result<void> ProcessSpawner::spawn_detached(SpawnOptions options)
{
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

bool ProcessSpawner::kill(pid_t handle)
{
    std::lock_guard lock(mutex_);
    const auto child = children_.find(handle);
    if (child == children_.end()) return false;
    if (child->second.kept) {
        close_hold(child->second.slot->hold);
        return true;
    }
    return ::kill(child->second.own_group ? -handle : handle, SIGKILL) == 0;
}

std::vector<pid_t> ProcessSpawner::kept_processes(pid_t program) const
{
    std::lock_guard lock(mutex_);
    // A program's id can be given again while an earlier keeper still ends what it keeps.
    const Child* newest = nullptr;
    pid_t keeper = 0;
    for (const auto& [handle, child] : children_) {
        if (child.keep_asked && child.program == program &&
            (!newest || child.order > newest->order)) {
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

void ProcessSpawner::end_all()
{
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
        const auto time_left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (time_left.count() <= 0) break;
        const int ready =
            ::poll(keepers.data(), keepers.size(), static_cast<int>(time_left.count()));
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

std::size_t ProcessSpawner::children() const
{
    std::lock_guard lock(mutex_);
    return children_.size();
}

}  // namespace vx
