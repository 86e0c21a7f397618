/*
 * Checks the Python and Pentrel paths and runs Pentrel builds, with each job split between the UI
 * thread and a worker. check_pentrel_paths runs on the UI thread: it clears pentrel_usable, shows
 * any path problem and, for checkable paths, spawns a pentrel_checker. The checker posts the
 * check's output or its failure back, and apply_pentrel_help_output or report_pentrel_run_error
 * turns that into the flag or an error. start_pentrel_runner spawns a worker that hands a built
 * image to save_box_file.
 */
#include "app/pentrel.h"

#include "launch/pentrel_tool.h"
#include "app/box_writes.h"
#include "app/launcher.h"
#include "ui/main_window.h"

namespace vx {

namespace {

// Runs on a worker, so the window is touched only through posted work.
void pentrel_checker(Launcher& launcher, const std::string& python, const std::string& pentrel)
{
    auto output = run_pentrel_check(python, pentrel, launcher.spawner());
    if (!output) {
        launcher.post([](Launcher& l) { report_pentrel_run_error(l.window()); });
        return;
    }
    launcher.post([output = std::move(*output)](Launcher& l) {
        apply_pentrel_help_output(l.window(), output);
    });
}

void pentrel_runner(Launcher& launcher, BoxFileKind kind, const std::string& chosen,
                    const std::string& python, const std::string& pentrel)
{
    launcher.begin_busy("Running Pentrel");
    // An empty string means no image came out. The error text is posted rather than set here.
    const std::string image = get_pentrel_file(chosen, python, pentrel, launcher.spawner());
    if (!image.empty()) {
        save_box_file(launcher, kind, image, true);
    } else if (kind_texts(kind).reports_failed_pentrel_run) {
        launcher.post([](Launcher& l) {
            l.window().set_error_message_utf8(std::string(kPentrelRunProblem));
        });
    }
    // Reached on both outcomes, so it always pairs with the begin_busy above.
    launcher.end_busy();
}

}  // namespace

void check_pentrel(Launcher& launcher)
{
    launcher.post([](Launcher& l) { check_pentrel_paths(l); });
}

void check_pentrel_paths(Launcher& launcher)
{
    MainWindow& window = launcher.window();
    auto& paths = window.paths();
    const std::string python = paths.python_path_utf8();
    const std::string pentrel = paths.pentrel_path_utf8();
    // Cleared first, so a true left from earlier paths never survives a check that finds a problem
    // or whose checker fails.
    paths.set_pentrel_usable(false);
    const PentrelPaths found = classify_pentrel_paths(python, pentrel);
    if (auto text = pentrel_paths_text(found)) window.set_error_message_utf8(*text);
    if (found != PentrelPaths::checkable) return;
    // The paths are copied into the worker because the locals end when this returns. The launcher
    // is taken by reference.
    launcher.spawn_worker("pentrel_checker", [&launcher, python, pentrel] {
        pentrel_checker(launcher, python, pentrel);
    });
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

void start_pentrel_runner(Launcher& launcher, BoxFileKind kind, const std::string& chosen,
                          const std::string& python, const std::string& pentrel)
{
    launcher.spawn_worker(kind_texts(kind).pentrel_runner_thread,
                          [&launcher, kind, chosen, python, pentrel] {
                              pentrel_runner(launcher, kind, chosen, python, pentrel);
                          });
}

}  // namespace vx
