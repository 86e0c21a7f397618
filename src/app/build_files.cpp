#include "app/build_files.h"

#include <QDir>
#include <QFile>

#include "launch/build_choice.h"
#include "app/box_writes.h"
#include "app/file_dialog.h"
#include "app/pentrel.h"
#include "ui/main_window.h"

namespace vx {

namespace {

Result<std::string> choose_file(const WeakWindow& window, bool build_file)
{
    auto strong = MainWindow::upgrade(window);
    if (!strong)
        return Error{"The window is gone."};
    FileDialogRequest request;
    request.start_folder = strong->paths().last_opened_path_utf8();
    if (request.start_folder.empty())
        request.start_folder = QFile::encodeName(QDir::homePath()).toStdString();
    if (build_file)
        request.filters = build_file_filters(strong->paths().pentrel_usable());
    strong.reset();  // the dialog runs an event loop, in which the window may go

    auto chosen = open_file_dialog(request);
    if (!chosen || !*chosen || !usable_chosen_path(**chosen))
        return std::string();
    strong = MainWindow::upgrade(window);
    if (!strong)
        return std::string();
    strong->paths().set_last_opened_path_utf8(parent_folder(**chosen));
    return std::move(**chosen);
}

void choose_and_post(const WeakWindow& window,
                     void (*handle)(MainWindow&, const std::string&))
{
    auto chosen = choose_build_file(window);
    if (!chosen || chosen->empty())
        return;
    post(window, [path = std::move(*chosen), handle](MainWindow& w) { handle(w, path); });
}

enum class RomKind { bootrom, approm };

void handle_chosen(MainWindow& window, const std::string& path, RomKind kind)
{
    const auto& paths = window.paths();
    if (goes_to_pentrel(path, paths.pentrel_usable())) {
        const auto start = kind == RomKind::bootrom ? start_bootrom_pentrel_runner
                                                    : start_approm_pentrel_runner;
        start(path, paths.python_path_utf8(), paths.pentrel_path_utf8(), window.weak());
        return;
    }
    if (kind == RomKind::bootrom)
        save_bootrom(window.weak(), path, false);
    else
        save_approm(window.weak(), path, false);
}

}  // namespace

Result<std::string> choose_executable_file(const WeakWindow& window)
{
    return choose_file(window, false);
}

Result<std::string> choose_build_file(const WeakWindow& window)
{
    return choose_file(window, true);
}

Result<void> choose_bootrom(const WeakWindow& window)
{
    choose_and_post(window, handle_chosen_bootrom);
    return ok();
}

Result<void> choose_approm(const WeakWindow& window)
{
    choose_and_post(window, handle_chosen_approm);
    return ok();
}

void handle_chosen_bootrom(MainWindow& window, const std::string& path)
{
    handle_chosen(window, path, RomKind::bootrom);
}

void handle_chosen_approm(MainWindow& window, const std::string& path)
{
    handle_chosen(window, path, RomKind::approm);
}

}  // namespace vx
