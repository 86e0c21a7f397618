/*
 * Turns a selected box's configuration into the Start page's lists and error bar.
 * populate_selected_box_config builds the choices on the calling thread and posts
 * apply_selected_box_config, which later runs with the launcher's window. The apply step walks
 * kWindowBoxFiles and sets each kind's rows and selection through member pointers, then sets the
 * BootROM index, the SSIDs and their manufactures, and the error text.
 */
#include "app/apply_box_choices.h"

#include <utility>

#include "app/launcher.h"
#include "ui/main_window.h"
#include "ui/window_box_files.h"

namespace vx {

void apply_selected_box_config(MainWindow& window, const SelectedBoxConfig& result)
{
    const BoxChoiceUpdate update = box_choice_update(result);
    UIMAMEOptions& options = window.mame_options();

    window.set_mame_unusable(update.mame_unusable);
    // build_choice_fields maps each table entry's kind to its fields in the update, so this one
    // loop covers every kind; a selection is set only when the update holds a value, so an absent
    // one leaves the list's current selection.
    for (const WindowBoxFiles& shown : kWindowBoxFiles) {
        const BuildChoiceFields& fields = build_choice_fields(shown.kind);
        (options.*shown.set_rows)(update.*fields.rows);
        if (const auto& value = update.*fields.value) (options.*shown.set_selected)(*value);
    }
    if (update.selected_bootrom_index) {
        options.set_selected_bootrom_index(*update.selected_bootrom_index);
    }

    options.set_ssids_rows(update.ssids);
    if (update.selected_ssid) {
        // The loaded SSID and the selected SSID both get the same value.
        options.set_loaded_ssid_utf8(*update.selected_ssid);
        options.set_selected_ssid_utf8(*update.selected_ssid);
    }

    options.set_ssid_manufactures_rows(update.ssid_manufactures);
    options.set_selected_ssid_manufacture_utf8(update.selected_ssid_manufacture);

    // When everything is valid the text cleared earlier in this load stays cleared.
    if (update.error_message) window.set_error_message_utf8(*update.error_message);
}

void populate_selected_box_config(Launcher& launcher, const LauncherConfig& config,
                                  const std::string& selected_box)
{
    SelectedBoxConfig result = build_selected_box_config(config, selected_box);
    // The result is moved into the posted lambda, which owns the lists until it runs.
    launcher.post([result = std::move(result)](Launcher& l) {
        apply_selected_box_config(l.window(), result);
    });
}

}  // namespace vx
