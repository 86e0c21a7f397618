/*
 * Reads the /proc/self/exe link into a buffer that starts at 256 bytes and doubles until the whole
 * target fits, giving nullopt past 1 MiB.
 */
#include "platform/exe_path.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace vx {

std::optional<std::filesystem::path> current_exe_path()
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // readlink(2) truncates silently and adds no terminator, so a count equal to the buffer
        // size may mean a cut-off target.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return std::filesystem::path(buffer);
        }
        // Possibly truncated: try again with more room.
        if (buffer.size() >= (std::size_t{1} << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace vx
