#pragma once

#include <filesystem>
#include <optional>

namespace vx {

// The path of the running executable as the operating system reports it (Linux: the target of
// /proc/self/exe, byte for byte; it need not be UTF-8). nullopt when it cannot be read.
// Asked afresh on every call; nothing is cached.
std::optional<std::filesystem::path> current_exe_path();

// Test hooks; the application never calls them. They replace the operating system's answer for
// every later call of current_exe_path() on any thread, so the folder of the executable (and with
// it the configuration file) can point at a temporary folder.
//   set_exe_path_for_tests(path)         -> current_exe_path() returns path
//   set_exe_path_for_tests(std::nullopt) -> current_exe_path() simulates "not available"
//   reset_exe_path_for_tests()           -> back to the operating system's answer
void set_exe_path_for_tests(std::optional<std::filesystem::path> path);
void reset_exe_path_for_tests();

}  // namespace vx
