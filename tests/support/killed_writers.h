#pragma once

// Writers killed at random moments: processes that write the same files over and over, killed
// with SIGKILL by turns and started again, so that every step of a write is cut short somewhere.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace vx::test {

class KilledWriters {
public:
    // One process for each write, which runs it for ever (at most a minute); with `as_nobody`,
    // each drops root's privileges first (one that cannot ends at once).
    explicit KilledWriters(std::vector<std::function<void()>> writes, bool as_nobody = false)
        : writes_(std::move(writes)), as_nobody_(as_nobody)
    {
        for (std::size_t i = 0; i < writes_.size(); ++i) pids_.push_back(start(i));
    }
    ~KilledWriters() { stop(); }
    KilledWriters(const KilledWriters&) = delete;
    KilledWriters& operator=(const KilledWriters&) = delete;

    bool started() const
    {
        for (const pid_t pid : pids_)
            if (pid <= 0) return false;
        return true;
    }

    // `kills` times, after a random pause of at most `most_us` microseconds: kills the next
    // writer, calls `look` while it is gone, and starts it again. Stops early once `most_time`
    // has passed and at least `least` kills were made (on a slow or loaded machine, a sanitizer
    // build, say, it may take up to three times as long for those); the number of kills made.
    int kill_by_turns(int kills, std::uint32_t seed, int most_us, const std::function<void()>& look,
                      std::chrono::seconds most_time = std::chrono::seconds(40), int least = 0)
    {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> pause_us(0, most_us);
        const auto start_time = std::chrono::steady_clock::now();
        const auto until = start_time + most_time;
        const auto at_the_latest = start_time + 3 * most_time;
        const auto go_on = [&](int made) {
            const auto now = std::chrono::steady_clock::now();
            return now < until || (made < least && now < at_the_latest);
        };
        int kill = 0;
        for (; kill < kills && go_on(kill); ++kill) {
            std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
            const std::size_t which = static_cast<std::size_t>(kill) % pids_.size();
            end(which);
            look();
            pids_[which] = start(which);
        }
        return kill;
    }

    // Kills them all.
    void stop()
    {
        for (std::size_t i = 0; i < pids_.size(); ++i) end(i);
    }

private:
    pid_t start(std::size_t which)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(60);
            if (as_nobody_ && !drop_root()) ::_exit(1);
            for (;;) writes_[which]();
        }
        return pid;
    }
    void end(std::size_t which)
    {
        if (pids_[which] <= 0) return;
        ::kill(pids_[which], SIGKILL);
        ::waitpid(pids_[which], nullptr, 0);
        pids_[which] = -1;
    }

    std::vector<std::function<void()>> writes_;
    std::vector<pid_t> pids_;
    bool as_nobody_ = false;
};

}  // namespace vx::test
