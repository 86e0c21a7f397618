#pragma once

#include <unistd.h>

#include <stdexcept>
#include <string_view>

namespace vx::test {

// While it lives, this process's standard input is a pipe that holds `data` and whose writing
// end is closed: a child that inherits standard input reads that data, where one whose input is
// the null device reads nothing. (The test runner's own input is often at its end already, which
// tells the two apart no better than the null device.)
class StdinWithData {
public:
    explicit StdinWithData(std::string_view data)
    {
        saved_ = ::dup(STDIN_FILENO);
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        const bool written =
            ::write(fds[1], data.data(), data.size()) == static_cast<ssize_t>(data.size());
        ::close(fds[1]);
        if (fds[0] != STDIN_FILENO) {
            ::dup2(fds[0], STDIN_FILENO);
            ::close(fds[0]);
        }
        if (!written) throw std::runtime_error("writing the pipe failed");
    }
    ~StdinWithData()
    {
        if (saved_ >= 0) {
            ::dup2(saved_, STDIN_FILENO);
            ::close(saved_);
        } else {
            ::close(STDIN_FILENO);
        }
    }
    StdinWithData(const StdinWithData&) = delete;
    StdinWithData& operator=(const StdinWithData&) = delete;

private:
    int saved_ = -1;
};

}  // namespace vx::test
