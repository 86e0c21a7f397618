#pragma once

#include <filesystem>
#include <optional>

namespace vx {

// The path of the running executable as the operating system reports it (Linux: the target of
// /proc/self/exe, byte for byte; it need not be UTF-8). nullopt when it cannot be read.
// Asked afresh on every call; nothing is cached.
std::optional<std::filesystem::path> current_exe_path();

}  // namespace vx
