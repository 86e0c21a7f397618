#include "app/populate.h"

#include "config/config.h"
#include "launch/box_list.h"
#include "launch/modem_endpoints.h"
#include "launch/python_lookup.h"
#include "app/apply_box_choices.h"
#include "app/pentrel.h"
#include "platform/serial_ports.h"
#include "ui/main_window.h"
#include "ui/window_options.h"

namespace vx {

namespace {

// The loaded values that the window shows before any box is known.
struct LoadedSettings {
    Paths paths;
    MAMEOptions options;
};

void apply_loaded_config(MainWindow& window, const LoadedSettings& loaded)
{
    window.set_error_message_utf8("");

    const auto& paths = loaded.paths;
    const std::string python = paths.python_path && !paths.python_path->empty()
                                   ? *paths.python_path
                                   : find_python_on_path();
    auto& ui_paths = window.paths();
    ui_paths.set_mame_path_utf8(paths.mame_path.value_or(""));
    ui_paths.set_python_path_utf8(python);
    ui_paths.set_pentrel_path_utf8(paths.pentrel_path.value_or(""));
    ui_paths.set_last_opened_path_utf8(paths.last_opened_path.value_or(""));

    const auto rows = modem_endpoint_rows(list_serial_ports());
    auto& ui = window.mame_options();
    ui.set_bitb_endpoints_rows(rows);
    const auto& o = loaded.options;
    ui.set_selected_bitb_endpoint_utf8(o.selected_bitb_endpoint.value_or(default_modem_endpoint()));
    for (const auto& flag : kWindowSwitches)
        (ui.*flag.write)((o.*flag.saved).value_or(flag.when_missing));
    ui.set_custom_options_utf8(o.custom_options.value_or(""));
}

void apply_box_list(MainWindow& window, const BoxList& boxes)
{
    window.set_mame_unusable(false);
    std::vector<HintedRow> rows;
    rows.reserve(boxes.rows.size());
    for (const auto& row : boxes.rows)
        rows.push_back(row.item);
    window.mame_options().set_boxes_rows(rows);
    window.mame_options().set_selected_box_utf8(boxes.chosen);
}

void show_mame_path_error(MainWindow& window, const std::string& resolved_mame_path)
{
    window.set_mame_unusable(true);
    window.set_error_message_utf8(mame_path_error_text(resolved_mame_path));
    auto& ui = window.mame_options();
    ui.set_bootroms_rows({});
    ui.set_approms_rows({});
    ui.set_ssids_rows({});
}

}  // namespace

void start_config_populator(const WeakWindow& window)
{
    spawn_worker("config_populator", [window] { (void)populate_config(window); });
}

Result<void> populate_config(const WeakWindow& window)
{
    begin_busy(window, "Loading...");

    const LauncherConfig config = LauncherConfig::make(RunsMAME{});
    const auto& persistent = config.persistent_config;
    const std::string mame_path = Paths::resolve_mame_path(persistent.paths.mame_path);

    post(window, [loaded = LoadedSettings{persistent.paths, persistent.mame_options}](
                     MainWindow& w) { apply_loaded_config(w, loaded); });

    auto fail = [&] {
        post(window, [mame_path](MainWindow& w) { show_mame_path_error(w, mame_path); });
        end_busy(window);
        return ok();
    };
    if (mame_path.empty())
        return fail();

    BoxList boxes = build_box_list(config.mame_document, persistent.mame_options.selected_box);
    if (boxes.rows.empty())
        return fail();

    const std::string chosen = boxes.chosen;
    post(window, [boxes = std::move(boxes)](MainWindow& w) { apply_box_list(w, boxes); });
    populate_selected_box_config(window, config, chosen);
    post(window, [](MainWindow& w) { check_pentrel_paths(w); });
    end_busy(window);
    return ok();
}

}  // namespace vx
