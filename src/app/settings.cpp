/*
 * Turns the window's settings into a PersistentConfig and saves it. save_config posts
 * write_config_from_ui to the UI thread. That reads every path, text and switch through the window
 * tables' member pointers, writes the result for the launcher's exe_location, and may start a
 * reload.
 */
#include "app/settings.h"

#include "app/launcher.h"
#include "app/populate.h"
#include "ui/main_window.h"
#include "ui/window_options.h"

namespace vx {

void save_config(Launcher& launcher, bool reload)
{
    // The busy span closes as soon as the write is posted, not once it has run.
    launcher.begin_busy("Saving Config");
    launcher.post([reload](Launcher& l) { write_config_from_ui(l, reload); });
    launcher.end_busy();
}

PersistentConfig config_from_ui(MainWindow& window)
{
    auto& paths = window.paths();
    auto& ui = window.mame_options();
    PersistentConfig config;
    for (const auto& path : kWindowPaths) config.paths.*path.saved = (paths.*path.read)();
    for (const auto& text : kWindowTexts) config.mame_options.*text.saved = (ui.*text.read)();
    for (const auto& flag : kWindowSwitches) config.mame_options.*flag.saved = (ui.*flag.read)();
    return config;
}

void write_config_from_ui(Launcher& launcher, bool reload)
{
    (void)LauncherConfig::save_persistent_config(config_from_ui(launcher.window()),
                                                 launcher.exe_location());
    if (reload) start_config_populator(launcher);
}

}  // namespace vx
