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

namespace vx::test {

class KilledWriters {
public:
    // One process for each write, which runs it for ever (at most a minute).
    explicit KilledWriters(std::vector<std::function<void()>> writes) : writes_(std::move(writes)) {
        for (std::size_t i = 0; i < writes_.size(); ++i) pids_.push_back(start(i));
    }
    ~KilledWriters() { stop(); }
    KilledWriters(const KilledWriters&) = delete;
    KilledWriters& operator=(const KilledWriters&) = delete;

    bool started() const {
        for (const pid_t pid : pids_)
            if (pid <= 0) return false;
        return true;
    }

    // `kills` times, after a random pause of at most `most_us` microseconds: kills the next
    // writer, calls `look` while it is gone, and starts it again.
    void kill_by_turns(int kills, std::uint32_t seed, int most_us, const std::function<void()>& look) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> pause_us(0, most_us);
        for (int kill = 0; kill < kills; ++kill) {
            std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
            const std::size_t which = static_cast<std::size_t>(kill) % pids_.size();
            end(which);
            look();
            pids_[which] = start(which);
        }
    }

    // Kills them all.
    void stop() {
        for (std::size_t i = 0; i < pids_.size(); ++i) end(i);
    }

private:
    pid_t start(std::size_t which) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(60);
            for (;;) writes_[which]();
        }
        return pid;
    }
    void end(std::size_t which) {
        if (pids_[which] <= 0) return;
        ::kill(pids_[which], SIGKILL);
        ::waitpid(pids_[which], nullptr, 0);
        pids_[which] = -1;
    }

    std::vector<std::function<void()>> writes_;
    std::vector<pid_t> pids_;
};

}  // namespace vx::test
