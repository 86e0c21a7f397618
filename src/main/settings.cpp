/*
 * Gathers the window's path fields and MAME options into a PersistentConfig and saves it, then
 * optionally reloads the window from a config_populator worker.
 */
#include "main/settings.h"

#include "main/populate.h"

namespace vx {

Result<void> save_config(const WeakWindow& window, bool reload)
{
    begin_busy(window, "Saving Config");
    // The write is only posted here, so save_config returns, and end_busy runs, before the
    // configuration is written.
    post(window, [reload](MainWindow& w) { write_config_from_ui(w, reload); });
    end_busy(window);
    return ok();
}

PersistentConfig config_from_ui(MainWindow& window)
{
    auto& paths = window.paths();
    auto& ui = window.mame_options();
    // Starts from defaults: any PersistentConfig field not copied below is saved with its default
    // value.
    PersistentConfig config;
    config.paths.mame_path = paths.mame_path_utf8();
    config.paths.python_path = paths.python_path_utf8();
    config.paths.pentrel_path = paths.pentrel_path_utf8();
    config.paths.last_opened_path = paths.last_opened_path_utf8();
    auto& o = config.mame_options;
    o.selected_box = ui.selected_box_utf8();
    o.selected_bootrom = ui.selected_bootrom_utf8();
    o.selected_bitb_endpoint = ui.selected_bitb_endpoint_utf8();
    o.verbose_mode = ui.verbose_mode();
    o.windowed_mode = ui.windowed_mode();
    o.low_latency = ui.low_latency();
    o.debug_mode = ui.debug_mode();
    o.skip_info_screen = ui.skip_info_screen();
    o.disable_mouse_input = ui.disable_mouse_input();
    o.console_input = ui.console_input();
    o.disable_sound = ui.disable_sound();
    o.custom_options = ui.custom_options_utf8();
    return config;
}

// A failed save is discarded; with `reload` the window is still reloaded from whatever the stored
// configuration holds.
void write_config_from_ui(MainWindow& window, bool reload)
{
    (void)LauncherConfig::save_persistent_config(config_from_ui(window));
    if (reload)
        start_config_populator(window.weak());
}

}  // namespace vx
