#pragma once

#include <string>

#include "app/posting.h"
#include "platform/result.h"

namespace vx {

// The open-file dialog, for one existing file, in the remembered folder (or the home folder):
// the chosen path, or "" when the user cancelled, the dialog failed, or the path is not UTF-8
// or names nothing. A choice remembers its file's folder in last_opened_path. UI thread.
// For a program: every file is offered.
Result<std::string> choose_executable_file(const WeakWindow& window);
// For a BootROM or AppROM: the build-file filters (Pentrel's sources too when it is usable).
Result<std::string> choose_build_file(const WeakWindow& window);

// Let the user pick a BootROM or AppROM file and post its handling for the selected box.
Result<void> choose_bootrom(const WeakWindow& window);
Result<void> choose_approm(const WeakWindow& window);

// A chosen file: a Pentrel source goes to Pentrel first when Pentrel is usable; anything else
// is installed as it is. UI thread (posted).
void handle_chosen_bootrom(MainWindow& window, const std::string& path);
void handle_chosen_approm(MainWindow& window, const std::string& path);

}  // namespace vx
