/*
 * Connects each callback of the launcher's window to a handler that drives the launcher's
 * operations, dropping the errors those operations return. register_handlers installs every lambda
 * with the launcher captured by reference, which is sound only because the window and its
 * callbacks are released before the launcher. The handlers themselves run on the UI thread and
 * mostly call one operation each.
 */
#include "app/handler_table.h"

#include <string>

#include "app/build_files.h"
#include "app/keys.h"
#include "app/launcher.h"
#include "app/mame_process.h"
#include "app/pentrel.h"
#include "app/settings.h"
#include "app/sound.h"
#include "app/ssid_saving.h"
#include "platform/url_opener.h"
#include "ui/main_window.h"

namespace vx {

namespace {

// The handlers. Errors of the operations they call are dropped: what the user sees of a problem
// comes from the operations themselves.

void save_config_handler(Launcher& launcher) { save_config(launcher, true); }

void start_mame_handler(Launcher& launcher)
{
    // begin_busy and end_busy both only post, so the busy count rises and then falls in posting
    // order, after this handler has returned.
    launcher.begin_busy("Starting MAME");
    // The configuration is saved and the custom SSID checked before start_mame, which reads the
    // options from the window.
    save_config(launcher, true);
    check_custom_ssid(launcher);
    (void)start_mame(launcher);
    launcher.end_busy();
}

enum class ChosenPath { mame, python, pentrel };

// choose_mame_path_handler, choose_python_path_handler and choose_pentrel_path_handler.
void choose_path_handler(Launcher& launcher, ChosenPath which)
{
    // An empty path, such as from a cancelled dialog, changes no path and saves nothing.
    const std::string chosen = choose_executable_file(launcher);
    if (chosen.empty()) return;
    auto& paths = launcher.window().paths();
    // A MAME path is saved at once and skips check_pentrel; a Python or Pentrel path first reruns
    // check_pentrel and then saves with false.
    switch (which) {
    case ChosenPath::mame:
        paths.set_mame_path_utf8(chosen);
        save_config(launcher, true);
        return;
    case ChosenPath::python:
        paths.set_python_path_utf8(chosen);
        break;
    case ChosenPath::pentrel:
        paths.set_pentrel_path_utf8(chosen);
        break;
    }
    check_pentrel(launcher);
    save_config(launcher, false);
}

void open_link_handler(Launcher& launcher, const std::string& url)
{
    open_url(url, launcher.spawner());
}

void send_keypress_handler(Launcher& launcher, const std::string& text, bool shift)
{
    // The lambda asks the spawner for the processes kept with the given MAME id, so keys reach
    // MAME and the programs it started; it runs inside this call, so the reference capture holds.
    send_keypess_macos(launcher.window().weak(), text, shift, [&launcher](pid_t mame_pid) {
        return launcher.spawner().kept_processes(mame_pid);
    });
}

void stop_mame_handler(Launcher& launcher) { (void)end_mame(launcher); }

CloseResponse close_requested_handler(Launcher& launcher) { return launcher.close_requested(); }

}  // namespace

void register_handlers(Launcher& launcher)
{
    auto& window = launcher.window();
    auto& options = window.mame_options();
    auto& paths = window.paths();
    // The window goes before the launcher does, and its handlers with it.
    Launcher& l = launcher;
    options.set_option_selected_handler([&l] { save_config_handler(l); });
    options.set_save_requested_handler([&l] { save_config_handler(l); });
    options.set_choose_bootrom_clicked_handler([&l] { choose_bootrom(l); });
    options.set_choose_approm_clicked_handler([&l] { choose_approm(l); });
    options.set_start_mame_clicked_handler([&l] { start_mame_handler(l); });
    options.set_generate_ssid_clicked_handler([&l] { generate_ssid_handler(l); });
    paths.set_choose_mame_path_clicked_handler([&l] { choose_path_handler(l, ChosenPath::mame); });
    paths.set_choose_python_path_clicked_handler(
        [&l] { choose_path_handler(l, ChosenPath::python); });
    paths.set_choose_pentrel_path_clicked_handler(
        [&l] { choose_path_handler(l, ChosenPath::pentrel); });
    paths.set_link_clicked_handler([&l](const std::string& url) { open_link_handler(l, url); });
    window.about().set_play_sound_clicked_handler([&l] { do_fart(l); });
    window.set_key_typed_handler(
        [&l](const std::string& text, bool shift) { send_keypress_handler(l, text, shift); });
    window.set_stop_mame_clicked_handler([&l] { stop_mame_handler(l); });
    // Returns the launcher's own response, which hides the window while a running MAME is stopped.
    window.set_close_requested_handler([&l] { return close_requested_handler(l); });
}

}  // namespace vx
