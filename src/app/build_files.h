#pragma once

#include <string>

#include "launch/box_file_kinds.h"

namespace vx {

class Launcher;
class MainWindow;

// The open-file dialog, for one existing file, in the remembered folder (or the home folder):
// the chosen path, or "" when the user cancelled, the dialog failed, or the path is not UTF-8
// or names nothing. A choice remembers its file's folder in last_opened_path. UI thread.
// For a program: every file is offered.
std::string choose_executable_file(Launcher& launcher);
// For a BootROM or AppROM: the build-file filters (Pentrel's sources too when it is usable).
std::string choose_build_file(Launcher& launcher);

// Let the user pick a file of `kind` and post its handling for the selected box.
void choose_box_file(Launcher& launcher, BoxFileKind kind);

// A chosen file: a Pentrel source goes to Pentrel first when Pentrel is usable; anything else
// is installed as it is. UI thread (posted).
void handle_chosen_box_file(Launcher& launcher, BoxFileKind kind, const std::string& path);

// The BootROM and AppROM entries of the two above.
void choose_bootrom(Launcher& launcher);
void choose_approm(Launcher& launcher);
void handle_chosen_bootrom(Launcher& launcher, const std::string& path);
void handle_chosen_approm(Launcher& launcher, const std::string& path);

}  // namespace vx
