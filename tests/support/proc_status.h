#pragma once

// What /proc/self/status says of this process's memory, for tests and benchmarks.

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

}  // namespace vx::test
