#pragma once

// A pseudo-terminal for a program to run on, as from a terminal window: what the test types on
// it reaches the program (Ctrl+C as SIGINT, with the terminal's usual settings), and closing it
// hangs the terminal up. What the program writes to it is read and kept.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vx::test {

class PseudoTerminal {
public:
    PseudoTerminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        if (const char* name = ::ptsname(master_)) device_ = name;
        // Held open here too, so reading the other end waits for the program's output instead
        // of failing before the program has opened it.
        held_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (::pipe2(stop_, O_CLOEXEC) != 0) return;
        reader_ = std::thread([this] { read_output(); });
    }
    ~PseudoTerminal() { hang_up(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return held_ >= 0 && reader_.joinable(); }
    // The terminal's device, for the program to open as its controlling terminal.
    const std::string& device() const { return device_; }

    // The terminal's foreground process group: the one that what is typed reaches.
    pid_t foreground_group() const
    {
        std::lock_guard lock(mutex_);
        return master_ >= 0 ? ::tcgetpgrp(master_) : -1;
    }

    void type(std::string_view text)
    {
        std::lock_guard lock(mutex_);
        if (master_ >= 0) (void)!::write(master_, text.data(), text.size());
    }

    // The terminal window closes: the kernel hangs the terminal up, sending SIGHUP to the
    // session's leader and to the foreground process group.
    void hang_up()
    {
        if (reader_.joinable()) {
            (void)!::write(stop_[1], "x", 1);
            reader_.join();
        }
        std::lock_guard lock(mutex_);
        for (int* fd : {&master_, &held_, &stop_[0], &stop_[1]}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

    std::string output() const
    {
        std::lock_guard lock(mutex_);
        return output_;
    }

private:
    void read_output()
    {
        for (;;) {
            pollfd fds[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            char buffer[4096];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) return;
            std::lock_guard lock(mutex_);
            output_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    int master_ = -1;
    int held_ = -1;
    int stop_[2] = {-1, -1};
    std::string device_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string output_;
};

}  // namespace vx::test
