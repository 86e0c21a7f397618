/*
 * Starts the program and runs it. The first load begins before the window is built, its posts held
 * until the window exists. The end guard then covers the run until shut_down.
 */
#include "app/launcher.h"

#include <QQuickWindow>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "app/console_output.h"
#include "app/handler_table.h"
#include "app/populate.h"

namespace vx {

std::variant<std::shared_ptr<Launcher>, UiError> Launcher::make_loading(LauncherServices services)
{
    if (auto error = MainWindow::backend_error()) return *error;
    std::shared_ptr<Launcher> launcher(new Launcher(std::move(services)));
    launcher->guard_the_end();
    // Work the populator posts waits here until release(), once the window exists.
    launcher->queue_.hold();
    start_config_populator(*launcher);
    launcher->first_load_started_ = true;
    auto made = MainWindow::make();
    if (auto* error = std::get_if<UiError>(&made)) {
        launcher->shut_down();
        // The load ends once its MAME has gone; it posts into the closed queue.
        std::unique_lock lock(launcher->mutex_);
        // Waits at most five seconds for the load's workers to end, then returns the error anyway.
        launcher->changed_.wait_for(lock, std::chrono::seconds(5),
                                    [&] { return launcher->workers_ == 0; });
        launcher->end_the_guard();
        return *error;
    }
    launcher->window_ = std::get<std::shared_ptr<MainWindow>>(std::move(made));
    connect_console_flushes(*launcher);
    launcher->queue_.release();
    return launcher;
}

int Launcher::run()
{
    guard_the_end();
    if (auto* quick = qobject_cast<QQuickWindow*>(window_->window()))
        end_guard_->watch_drawing(*quick);

    // The exchange makes sure the populator starts only once, whether or not make_loading already
    // started it.
    if (!std::exchange(first_load_started_, true)) start_config_populator(*this);
    register_handlers(*this);
    (void)window_->run();
    shut_down();
    end_the_guard();
    return 0;
}

int run_launcher(LauncherServices services)
{
    auto made = Launcher::make_loading(std::move(services));
    if (auto* error = std::get_if<UiError>(&made)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return 1;
    }
    return std::get<std::shared_ptr<Launcher>>(made)->run();
}

}  // namespace vx
