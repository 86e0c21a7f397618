/*
 * Loads the configuration and MAME's machine list on a worker and posts to the UI thread what the
 * window shows. populate_config reads the config, resolves the MAME path and lists the serial
 * ports off the UI thread, then posts the saved paths and options. It then builds the box list,
 * and if that works it posts the list, loads the chosen box's settings and posts a Pentrel path
 * check. An empty MAME path or an empty box list instead posts show_mame_path_error. That marks
 * MAME unusable and empties the box file and SSID lists. All of this lies inside one
 * begin_busy/end_busy span.
 */
#include "app/populate.h"

#include "config/config.h"
#include "launch/box_list.h"
#include "launch/modem_endpoints.h"
#include "launch/python_lookup.h"
#include "app/apply_box_choices.h"
#include "app/launcher.h"
#include "app/pentrel.h"
#include "ui/main_window.h"
#include "ui/window_box_files.h"
#include "ui/window_options.h"

namespace vx {

namespace {

// The loaded values that the window shows before any box is known, with the modem endpoints:
// the serial ports are listed here, on the load's worker, as udev takes its time over them.
struct LoadedSettings {
    Paths paths;
    MAMEOptions options;
    std::vector<HintedRow> endpoints;
};

void apply_loaded_config(Launcher& launcher, const LoadedSettings& loaded)
{
    MainWindow& window = launcher.window();
    window.set_error_message_utf8("");

    const auto& paths = loaded.paths;
    // A Python path that is missing or empty in the config falls back to find_python_on_path().
    const std::string python = paths.python_path && !paths.python_path->empty()
        ? *paths.python_path
        : find_python_on_path();
    auto& ui_paths = window.paths();
    ui_paths.set_mame_path_utf8(paths.mame_path.value_or(""));
    ui_paths.set_python_path_utf8(python);
    ui_paths.set_pentrel_path_utf8(paths.pentrel_path.value_or(""));
    ui_paths.set_last_opened_path_utf8(paths.last_opened_path.value_or(""));

    auto& ui = window.mame_options();
    ui.set_bitb_endpoints_rows(loaded.endpoints);
    const auto& o = loaded.options;
    ui.set_selected_bitb_endpoint_utf8(o.selected_bitb_endpoint.value_or(default_modem_endpoint()));
    // Each switch is written through its member pointers, and when_missing stands in for a value
    // absent from the saved options.
    for (const auto& flag : kWindowSwitches)
        (ui.*flag.write)((o.*flag.saved).value_or(flag.when_missing));
    ui.set_custom_options_utf8(o.custom_options.value_or(""));
}

void apply_box_list(MainWindow& window, const BoxList& boxes)
{
    // Clears an unusable mark that an earlier failed load left.
    window.set_mame_unusable(false);
    std::vector<HintedRow> rows;
    rows.reserve(boxes.rows.size());
    for (const auto& row : boxes.rows) rows.push_back(row.item);
    window.mame_options().set_boxes_rows(rows);
    window.mame_options().set_selected_box_utf8(boxes.chosen);
}

void show_mame_path_error(MainWindow& window, const std::string& resolved_mame_path)
{
    window.set_mame_unusable(true);
    window.set_error_message_utf8(mame_path_error_text(resolved_mame_path));
    auto& ui = window.mame_options();
    // Every box file list is emptied, along with the SSIDs, so no rows from an earlier load stay
    // while MAME is unusable.
    for (const WindowBoxFiles& shown : kWindowBoxFiles) (ui.*shown.set_rows)({});
    ui.set_ssids_rows({});
}

}  // namespace

void start_config_populator(Launcher& launcher)
{
    launcher.spawn_worker("config_populator", [&launcher] { populate_config(launcher); });
}

void populate_config(Launcher& launcher)
{
    launcher.begin_busy("Loading...");

    const LauncherConfig config = launcher.load_config(RunsMAME{});
    const auto& persistent = config.persistent_config;
    const std::string mame_path = Paths::resolve_mame_path(persistent.paths.mame_path, config.exe);

    LoadedSettings loaded{persistent.paths, persistent.mame_options,
                          modem_endpoint_rows(launcher.serial_ports())};
    // Posted before the MAME checks, so the saved paths and options appear even when the path or
    // the box list then fails.
    launcher.post([loaded = std::move(loaded)](Launcher& l) { apply_loaded_config(l, loaded); });

    // Both callers return straight after fail, so end_busy runs exactly once on every path through
    // the load.
    auto fail = [&] {
        launcher.post([mame_path](Launcher& l) { show_mame_path_error(l.window(), mame_path); });
        launcher.end_busy();
    };
    if (mame_path.empty()) return fail();

    // The saved selection is passed in so that boxes.chosen can follow it. An empty row list is
    // treated as a failure, like an empty path.
    BoxList boxes = build_box_list(config.mame_document, persistent.mame_options.selected_box);
    if (boxes.rows.empty()) return fail();

    // Copied because boxes is moved into the posted work on the next line.
    const std::string chosen = boxes.chosen;
    launcher.post([boxes = std::move(boxes)](Launcher& l) { apply_box_list(l.window(), boxes); });
    populate_selected_box_config(launcher, config, chosen);
    launcher.post([](Launcher& l) { check_pentrel_paths(l); });
    launcher.end_busy();
}

}  // namespace vx
