#include "app/settings.h"

#include "app/launcher.h"
#include "app/populate.h"
#include "ui/main_window.h"

namespace vx {

void save_config(Launcher& launcher, bool reload)
{
    launcher.begin_busy("Saving Config");
    launcher.post([reload](Launcher& l) { write_config_from_ui(l, reload); });
    launcher.end_busy();
}

PersistentConfig config_from_ui(MainWindow& window)
{
    auto& paths = window.paths();
    auto& ui = window.mame_options();
    PersistentConfig config;
#define VX_SAVE_PATH(name, fallback) config.paths.name = paths.name##_utf8();
#define VX_SAVE_TEXT(name, fallback) config.mame_options.name = ui.name##_utf8();
#define VX_SAVE_FLAG(name, fallback, label) config.mame_options.name = ui.name();
    VX_PATH_OPTIONS(VX_SAVE_PATH)
    VX_MAME_OPTIONS(VX_SAVE_TEXT, VX_SAVE_FLAG)
#undef VX_SAVE_PATH
#undef VX_SAVE_TEXT
#undef VX_SAVE_FLAG
    return config;
}

void write_config_from_ui(Launcher& launcher, bool reload)
{
    (void)LauncherConfig::save_persistent_config(config_from_ui(launcher.window()),
                                                 launcher.exe_location());
    if (reload)
        start_config_populator(launcher);
}

}  // namespace vx
