#pragma once

#include <string>

#include "main/posting.h"
#include "platform/result.h"

namespace vx {

// Let the user pick a BootROM or AppROM image and install it for the selected box.
Result<void> choose_bootrom(const WeakWindow& window);
Result<void> choose_approm(const WeakWindow& window);

// The open-file dialog for a program: the chosen path, or "" when the user cancelled.
Result<std::string> choose_executable_file(const WeakWindow& window);

}  // namespace vx
