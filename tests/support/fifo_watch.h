#pragma once

// Loads that must not wait on a FIFO nobody writes to.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace vx::test {

// Runs `load`. One that is still running after a few seconds waits on the FIFO at `fifo`: it is
// let go by opening the FIFO for writing, so that it reads end-of-file. Whether it had to be.
inline bool waited_on(const std::filesystem::path& fifo, const std::function<void()>& load)
{
    std::atomic<bool> done{false};
    bool released = false;
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (!done) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                released = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    load();
    done = true;
    watchdog.join();
    return released;
}

}  // namespace vx::test
