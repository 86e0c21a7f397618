#include "app/settings.h"

#include "app/populate.h"
#include "ui/main_window.h"
#include "ui/window_options.h"

namespace vx {

Result<void> save_config(const WeakWindow& window, bool reload)
{
    begin_busy(window, "Saving Config");
    post(window, [reload](MainWindow& w) { write_config_from_ui(w, reload); });
    end_busy(window);
    return ok();
}

PersistentConfig config_from_ui(MainWindow& window)
{
    auto& paths = window.paths();
    auto& ui = window.mame_options();
    PersistentConfig config;
    for (const auto& path : kWindowPaths)
        config.paths.*path.saved = (paths.*path.read)();
    for (const auto& text : kWindowTexts)
        config.mame_options.*text.saved = (ui.*text.read)();
    for (const auto& flag : kWindowSwitches)
        config.mame_options.*flag.saved = (ui.*flag.read)();
    return config;
}

void write_config_from_ui(MainWindow& window, bool reload)
{
    (void)LauncherConfig::save_persistent_config(config_from_ui(window));
    if (reload)
        start_config_populator(window.weak());
}

}  // namespace vx
