#pragma once

#include <optional>
#include <string>

namespace vx {

// The first executable regular file named `name` in the folders of PATH, as "<folder>/<name>"
// (bytes as found, not necessarily UTF-8). Empty PATH entries are skipped.
std::optional<std::string> find_on_path(const std::string& name);

}  // namespace vx
