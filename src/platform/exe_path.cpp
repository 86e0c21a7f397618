#include "platform/exe_path.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

namespace vx {

namespace {

// Without an override the app never takes the lock: one relaxed-acquire load per call.
std::atomic<bool> g_overridden{false};
std::mutex g_override_mutex;
std::optional<std::filesystem::path> g_override;  // guarded by g_override_mutex

std::optional<std::filesystem::path> read_proc_self_exe() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return std::filesystem::path(buffer);
        }
        // Possibly truncated: try again with more room.
        if (buffer.size() >= (std::size_t{1} << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::optional<std::filesystem::path> current_exe_path() {
    if (g_overridden.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_override_mutex);
        if (g_overridden.load(std::memory_order_relaxed)) return g_override;
    }
    return read_proc_self_exe();
}

void set_exe_path_for_tests(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(g_override_mutex);
    g_override = std::move(path);
    g_overridden.store(true, std::memory_order_release);
}

void reset_exe_path_for_tests() {
    std::lock_guard lock(g_override_mutex);
    g_override.reset();
    g_overridden.store(false, std::memory_order_release);
}

}  // namespace vx
