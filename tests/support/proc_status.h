#pragma once

// What /proc says of this process's memory and of other processes, for tests and benchmarks.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace vx::test {

// A line of /proc/self/status in MB ("VmRSS", "VmSize", "VmHWM"); -1 when there is none.
inline double status_mb(std::string_view key)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':')
            return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024.0;
    }
    return -1;
}

// /proc/<pid>/<name> ("stat", "cmdline"); "" when the process is gone. A process that ends while
// it is read fails the read (ESRCH), which a stream would throw for.
inline std::string proc_file(pid_t pid, const char* name)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) text.clear();
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// The process's state letter in /proc/<pid>/stat ('T' stopped, 'Z' ended and not yet reaped);
// 0 when there is no such process.
inline char process_state(pid_t pid)
{
    const std::string text = proc_file(pid, "stat");
    // pid (name) state ...: the name may hold any byte, ")" included.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// There, and neither ended nor waiting to be reaped.
inline bool process_running(pid_t pid)
{
    const char state = process_state(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

}  // namespace vx::test
