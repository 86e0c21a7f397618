#pragma once

// A lock that another program holds on a file or folder, as another user's program may: anyone
// who may open a path for reading may take flock(2)'s locks on it, and keep them.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/child_process.h"

namespace vx::test {

class HeldLock {
public:
    // A child process (the user nobody, when the tests run as root) opens `path` for reading and
    // takes the lock `how` (LOCK_SH, LOCK_EX); it keeps it until let go, at most two minutes.
    HeldLock(const std::filesystem::path& path, int how, bool as_nobody = true)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::alarm(120);
            if (as_nobody && !drop_root()) ::_exit(1);
            const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
            if (fd < 0 || ::flock(fd, how) != 0) ::_exit(1);
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        pollfd polled{ready[0], POLLIN, 0};
        char byte = 0;
        held_ = pid_ > 0 && ::poll(&polled, 1, 10000) == 1 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~HeldLock() { let_go(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    // Whether the child took the lock.
    bool held() const { return held_; }

    // Ends the child, and its lock with it.
    void let_go()
    {
        const pid_t pid = pid_.exchange(-1);
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    // Runs `work`. When it is still running after a few seconds it waits for this lock, which is
    // then let go so that it can end. Whether it had to be.
    bool waited_for(const std::function<void()>& work)
    {
        std::atomic<bool> done{false};
        std::atomic<bool> released{false};
        std::thread watchdog([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!done && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!done) {
                released = true;
                let_go();
            }
        });
        work();
        done = true;
        watchdog.join();
        return released;
    }

private:
    std::atomic<pid_t> pid_{-1};
    bool held_ = false;
};

}  // namespace vx::test
