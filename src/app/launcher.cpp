#include "app/launcher.h"

#include <cstdio>

#include "app/box_writes.h"
#include "app/build_files.h"
#include "app/file_dialog.h"
#include "app/keys.h"
#include "app/pentrel.h"
#include "app/populate.h"
#include "app/settings.h"
#include "app/sound.h"
#include "app/ssid_saving.h"
#include "platform/url_opener.h"

namespace vx {

namespace {

// Errors of the operations below are dropped: what the user sees of a problem comes from the
// operations themselves.

void save_config_handler(const WeakWindow& window) { (void)save_config(window, true); }

void start_mame_handler(const WeakWindow& window)
{
    begin_busy(window, "Starting MAME");
    (void)save_config(window, true);
    (void)check_custom_ssid(window);
    (void)start_mame(window);
    end_busy(window);
}

enum class ChosenPath { mame, python, pentrel };

void choose_path_handler(const WeakWindow& window, ChosenPath which)
{
    auto chosen = choose_executable_file(window);
    if (!chosen || chosen->empty())
        return;
    // The dialog ran on this thread; the window may have gone while it was open.
    auto strong = MainWindow::upgrade(window);
    if (!strong)
        return;
    auto& paths = strong->paths();
    switch (which) {
    case ChosenPath::mame:
        paths.set_mame_path_utf8(*chosen);
        (void)save_config(window, true);
        return;
    case ChosenPath::python:
        paths.set_python_path_utf8(*chosen);
        break;
    case ChosenPath::pentrel:
        paths.set_pentrel_path_utf8(*chosen);
        break;
    }
    (void)check_pentrel(window);
    (void)save_config(window, false);
}

void open_link_handler(const std::string& url) { open_url(url); }

}  // namespace

void register_handlers(MainWindow& window, const StopSlot& stop)
{
    auto& options = window.mame_options();
    auto& paths = window.paths();

    options.set_option_selected_handler([w = window.weak()] { save_config_handler(w); });
    options.set_save_requested_handler([w = window.weak()] { save_config_handler(w); });
    options.set_choose_bootrom_clicked_handler([w = window.weak()] { (void)choose_bootrom(w); });
    options.set_choose_approm_clicked_handler([w = window.weak()] { (void)choose_approm(w); });
    options.set_start_mame_clicked_handler([w = window.weak()] { start_mame_handler(w); });
    options.set_generate_ssid_clicked_handler(
        [w = window.weak()] { (void)generate_ssid_handler(w); });
    paths.set_choose_mame_path_clicked_handler(
        [w = window.weak()] { choose_path_handler(w, ChosenPath::mame); });
    paths.set_choose_python_path_clicked_handler(
        [w = window.weak()] { choose_path_handler(w, ChosenPath::python); });
    paths.set_choose_pentrel_path_clicked_handler(
        [w = window.weak()] { choose_path_handler(w, ChosenPath::pentrel); });
    paths.set_link_clicked_handler(open_link_handler);
    window.about().set_play_sound_clicked_handler([w = window.weak()] { do_fart(w); });
    window.set_key_typed_handler([w = window.weak()](const std::string& text, bool shift) {
        (void)send_keypess_macos(w, text, shift);
    });
    window.set_stop_mame_clicked_handler([w = window.weak()] { (void)end_mame(w); });
    window.set_close_requested_handler([w = window.weak(), stop] {
        if (auto started = end_mame(w))
            *stop = std::move(started);
        return CloseResponse::HideWindow;
    });
}

int run_launcher()
{
    start_posting();
    auto made = MainWindow::make();
    if (auto* error = std::get_if<UiError>(&made)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        stop_posting();
        return 1;
    }
    auto window = std::get<std::shared_ptr<MainWindow>>(std::move(made));

    set_file_dialog([palette = window->widget_palette()](const FileDialogRequest& request) {
        return qt_file_dialog(request, palette);
    });
    start_config_populator(window->weak());
    auto stop = std::make_shared<std::optional<MAMEStop>>();
    register_handlers(*window, stop);

    (void)window->run();

    // The event loop has ended: what is still queued, and whatever workers post from now on,
    // is dropped.
    stop_posting();
    if (*stop)
        (*stop)->wait();
    // No image or SSID is left half written.
    wait_for_box_writers();
    window.reset();
    return 0;
}

}  // namespace vx
