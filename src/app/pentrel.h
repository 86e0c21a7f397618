#pragma once

#include <string>

#include "launch/box_file_kinds.h"

namespace vx {

class Launcher;
class MainWindow;

// Posts check_pentrel_paths for the window.
void check_pentrel(Launcher& launcher);

// The posted check of the Python and Pentrel paths; runs on the UI thread. Sets pentrel_usable
// false, and unless a path is empty or broken starts a pentrel_checker, whose result makes it
// true or shows why not.
void check_pentrel_paths(Launcher& launcher);

// What a pentrel_checker posts: the check's standard output, or that it could not be started.
void apply_pentrel_help_output(MainWindow& window, const std::string& output);
void report_pentrel_run_error(MainWindow& window);

// Start the kind's Pentrel runner ("Running Pentrel"): a worker that builds the chosen source
// into an image and hands it to save_box_file, which installs it and removes it. A build that
// leaves no image says so in the error bar when the kind reports it (the BootROM does, the
// AppROM says nothing).
void start_pentrel_runner(Launcher& launcher, BoxFileKind kind, const std::string& chosen,
                          const std::string& python, const std::string& pentrel);

}  // namespace vx
