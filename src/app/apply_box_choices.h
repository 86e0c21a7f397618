#pragma once

#include <string>

#include "config/config.h"
#include "launch/box_choice_decisions.h"

namespace vx {

class Launcher;
class MainWindow;

// On the UI thread: puts the choices into the Start page's lists and the error bar.
void apply_selected_box_config(MainWindow& window, const SelectedBoxConfig& result);

// Builds the selected box's BootROM, AppROM and SSID choices on the calling worker and posts
// apply_selected_box_config with the finished lists.
void populate_selected_box_config(Launcher& launcher, const LauncherConfig& config,
                                  const std::string& selected_box);

}  // namespace vx
