#include "app/pentrel.h"

#include "launch/pentrel_tool.h"
#include "app/box_writes.h"
#include "ui/main_window.h"

namespace vx {

namespace {

void pentrel_checker(const std::string& python, const std::string& pentrel,
                     const WeakWindow& window)
{
    auto output = run_pentrel_check(python, pentrel);
    if (!output) {
        post(window, [](MainWindow& w) { report_pentrel_run_error(w); });
        return;
    }
    post(window, [output = std::move(*output)](MainWindow& w) {
        apply_pentrel_help_output(w, output);
    });
}

using ImageSaver = void (*)(const WeakWindow&, const std::string&, bool);

void pentrel_runner(const std::string& chosen, const std::string& python,
                    const std::string& pentrel, const WeakWindow& window, ImageSaver save,
                    bool report_failure)
{
    begin_busy(window, "Running Pentrel");
    const std::string image = get_pentrel_file(chosen, python, pentrel);
    if (!image.empty()) {
        save(window, image, true);
    } else if (report_failure) {
        post(window, [](MainWindow& w) {
            w.set_error_message_utf8(std::string(kPentrelRunProblem));
        });
    }
    end_busy(window);
}

}  // namespace

Result<void> check_pentrel(const WeakWindow& window)
{
    post(window, [](MainWindow& w) { check_pentrel_paths(w); });
    return ok();
}

void check_pentrel_paths(MainWindow& window)
{
    auto& paths = window.paths();
    const std::string python = paths.python_path_utf8();
    const std::string pentrel = paths.pentrel_path_utf8();
    paths.set_pentrel_usable(false);
    const PentrelPaths found = classify_pentrel_paths(python, pentrel);
    if (auto text = pentrel_paths_text(found))
        window.set_error_message_utf8(*text);
    if (found != PentrelPaths::checkable)
        return;
    spawn_worker("pentrel_checker",
                 [python, pentrel, w = window.weak()] { pentrel_checker(python, pentrel, w); });
}

void apply_pentrel_help_output(MainWindow& window, const std::string& output)
{
    if (is_pentrel_help(output))
        window.paths().set_pentrel_usable(true);
    else
        window.set_error_message_utf8(std::string(kPentrelNoInformation));
}

void report_pentrel_run_error(MainWindow& window)
{
    window.set_error_message_utf8(std::string(kPentrelNoInformation));
}

void start_bootrom_pentrel_runner(const std::string& chosen, const std::string& python,
                                  const std::string& pentrel, const WeakWindow& window)
{
    spawn_worker("bootrom_pentrel_runner", [=] {
        pentrel_runner(chosen, python, pentrel, window, save_bootrom, true);
    });
}

void start_approm_pentrel_runner(const std::string& chosen, const std::string& python,
                                 const std::string& pentrel, const WeakWindow& window)
{
    spawn_worker("approm_pentrel_runner", [=] {
        pentrel_runner(chosen, python, pentrel, window, save_approm, false);
    });
}

}  // namespace vx
