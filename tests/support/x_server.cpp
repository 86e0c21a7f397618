/*
 * Starts Xvfb as a forked child and learns which display it took. The child gets the write end of
 * a pipe as the -displayfd descriptor, and Xvfb writes its display number there once it is ready;
 * the parent reads that line with read_line_from. display_ is set only when a number arrives
 * within 30 seconds, otherwise a gtest failure is added. end() sends SIGTERM and waits, and the
 * destructor calls it; once pid_ is -1, later calls do nothing.
 */
#include "support/x_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vx::test {

std::optional<std::string> read_line_from(int fd, std::string& buffer,
                                          std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A line already held in buffer from an earlier read is returned without touching fd.
        if (const auto end = buffer.find('\n'); end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        // poll waits only for the time left before the deadline; end of file, an error or a
        // timeout give nullopt.
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[512];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<size_t>(got));
    }
}

XServer::XServer()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    const pid_t parent = ::getpid();
    const std::string fd_text = std::to_string(fds[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
        // The server goes with the test process, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before the prctl took effect would never send the signal, so the
        // child exits instead.
        if (::getppid() != parent) ::_exit(127);
        ::fcntl(fds[1], F_SETFD, 0);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-nolisten", "tcp", "-screen", "0",
                 "1280x1024x24", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(fds[0]);
        return;
    }
    std::string buffer;
    // The parent's write end is closed, so an exec failure or an early Xvfb exit ends this read at
    // end of file.
    const auto number = read_line_from(fds[0], buffer, std::chrono::seconds(30));
    ::close(fds[0]);
    if (!number || number->empty()) {
        ADD_FAILURE() << "Xvfb did not start (is the xvfb package installed?)";
        return;
    }
    display_ = ":" + *number;
}

XServer::~XServer() { end(); }

void XServer::end()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

}  // namespace vx::test
