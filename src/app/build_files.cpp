/*
 * Lets the user pick a program file or a box's BootROM or AppROM. choose_file opens the launcher's
 * dialog in the remembered folder and records the chosen file's folder. choose_box_file posts the
 * handling of a pick to handle_chosen_box_file. That function sends a Pentrel source to the
 * Pentrel runner with the window's Python and Pentrel paths, and installs anything else as it is.
 */
#include "app/build_files.h"

#include <QDir>
#include <QFile>

#include "launch/build_choice.h"
#include "app/box_writes.h"
#include "app/file_dialog.h"
#include "app/launcher.h"
#include "app/pentrel.h"
#include "ui/main_window.h"

namespace vx {

namespace {

std::string choose_file(Launcher& launcher, bool build_file)
{
    MainWindow& window = launcher.window();
    FileDialogRequest request;
    request.start_folder = window.paths().last_opened_path_utf8();
    // An empty remembered folder falls back to the home folder, in the local 8-bit encoding.
    if (request.start_folder.empty())
        request.start_folder = QFile::encodeName(QDir::homePath()).toStdString();
    // Only build files get filters; the executable dialog leaves them empty, so every file is
    // offered.
    if (build_file) request.filters = build_file_filters(window.paths().pentrel_usable());
    request.palette = window.widget_palette();

    // Runs an event loop of its own; the window stays, since it goes only once the main loop
    // has ended.
    auto chosen = launcher.open_file_dialog(request);
    // A false outer result means the dialog failed and an empty inner one means it was cancelled;
    // either, or an unusable path, gives "".
    if (!chosen || !*chosen || !usable_chosen_path(**chosen)) return std::string();
    window.paths().set_last_opened_path_utf8(parent_folder(**chosen));
    return std::move(**chosen);
}

}  // namespace

std::string choose_executable_file(Launcher& launcher) { return choose_file(launcher, false); }

std::string choose_build_file(Launcher& launcher) { return choose_file(launcher, true); }

void choose_box_file(Launcher& launcher, BoxFileKind kind)
{
    std::string chosen = choose_build_file(launcher);
    // A cancelled or failed choice posts nothing.
    if (chosen.empty()) return;
    launcher.post(
        [kind, path = std::move(chosen)](Launcher& l) { handle_chosen_box_file(l, kind, path); });
}

void handle_chosen_box_file(Launcher& launcher, BoxFileKind kind, const std::string& path)
{
    const auto& paths = launcher.window().paths();
    if (goes_to_pentrel(path, paths.pentrel_usable())) {
        start_pentrel_runner(launcher, kind, path, paths.python_path_utf8(),
                             paths.pentrel_path_utf8());
        return;
    }
    // The user's own file is passed with is_temp false, so the saver never removes it.
    save_box_file(launcher, kind, path, false);
}

void choose_bootrom(Launcher& launcher) { choose_box_file(launcher, BoxFileKind::bootrom); }

void choose_approm(Launcher& launcher) { choose_box_file(launcher, BoxFileKind::approm); }

void handle_chosen_bootrom(Launcher& launcher, const std::string& path)
{
    handle_chosen_box_file(launcher, BoxFileKind::bootrom, path);
}

void handle_chosen_approm(Launcher& launcher, const std::string& path)
{
    handle_chosen_box_file(launcher, BoxFileKind::approm, path);
}

}  // namespace vx
