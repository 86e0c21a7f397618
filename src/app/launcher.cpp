#include "app/launcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/console_output.h"
#include "platform/exe_path.h"

namespace vx {

namespace {

bool on_ui_thread()
{
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

LauncherServices LauncherServices::system()
{
    LauncherServices services;
    services.file_dialog = qt_file_dialog;
    services.serial_ports = list_serial_ports;
    services.exe_path = current_exe_path;
    services.spawner = std::make_shared<ProcessSpawner>();
    return services;
}

Launcher::Launcher(LauncherServices services) : services_(std::move(services))
{
    if (!services_.spawner) services_.spawner = std::make_shared<ProcessSpawner>();
}

std::variant<std::shared_ptr<Launcher>, UiError> Launcher::make(LauncherServices services)
{
    auto made = MainWindow::make();
    if (auto* error = std::get_if<UiError>(&made)) return *error;
    std::shared_ptr<Launcher> launcher(new Launcher(std::move(services)));
    launcher->window_ = std::get<std::shared_ptr<MainWindow>>(std::move(made));
    connect_console_flushes(*launcher);
    return launcher;
}

Launcher::~Launcher()
{
    if (on_ui_thread()) {
        shut_down();
        end_the_guard();
    } else if (window_ && QCoreApplication::instance()) {
        // Let go of without its end, on a worker: the window may go only on the UI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [window = std::move(window_)] {}, Qt::QueuedConnection);
    }
}

void Launcher::guard_the_end()
{
    if (end_guard_) return;
    end_guard_.emplace(spawner(), [this] {
        if (window_ && window_->window()) window_->window()->close();
    });
}

void Launcher::end_the_guard() { end_guard_.reset(); }

CloseResponse Launcher::close_requested()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    mame_.stop_for_close(*this);
    return CloseResponse::HideWindow;
}

void Launcher::shut_down()
{
    if (shut_down_) return;
    shut_down_ = true;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    // What is still queued, and whatever workers post from now on, is dropped.
    queue_.close();
    mame_.wait_for_close_stop();
    // What the spawner started and still runs ends here: a machine list or a Pentrel run that
    // hangs would outlive the launcher (the workers waiting on them get no result and post into
    // the closed queue), and so would a MAME whose id had not reached the window when the close
    // request looked for it.
    spawner().end_all();
    // No image or SSID is left half written.
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return box_writes_ == 0; });
    }
    window_.reset();
}

void Launcher::post(UiWork work)
{
    queue_.post([self = weak_from_this(), work = std::move(work)] {
        const auto launcher = self.lock();
        if (launcher && launcher->window_) work(*launcher);
    });
}

void Launcher::begin_busy(std::string text)
{
    post([text = std::move(text)](Launcher& l) {
        auto& w = l.window();
        w.set_busy_text_utf8(text);
        w.set_busy_count(w.busy_count() + 1);
    });
}

void Launcher::end_busy()
{
    post([](Launcher& l) { l.window().set_busy_count(l.window().busy_count() - 1); });
}

void Launcher::spawn_worker(const char* name, std::function<void()> body)
{
    {
        // Counted before the thread exists, so a look at the count that follows this call
        // cannot miss it.
        std::lock_guard lock(mutex_);
        ++workers_;
    }
    start_detached_thread(name, [self = shared_from_this(), body = std::move(body)] {
        struct Done {
            Launcher& launcher;
            ~Done()
            {
                std::lock_guard lock(launcher.mutex_);
                --launcher.workers_;
                launcher.changed_.notify_all();
            }
        } done{*self};
        body();
    });
}

int Launcher::workers_running() const
{
    std::lock_guard lock(mutex_);
    return workers_;
}

Launcher::BoxWrite::~BoxWrite()
{
    if (!launcher_) return;
    std::lock_guard lock(launcher_->mutex_);
    --launcher_->box_writes_;
    launcher_->changed_.notify_all();
}

std::optional<Launcher::BoxWrite> Launcher::begin_box_write()
{
    std::lock_guard lock(mutex_);
    if (closing_) return std::nullopt;
    ++box_writes_;
    return BoxWrite(*this);
}

int Launcher::box_writes_running() const
{
    std::lock_guard lock(mutex_);
    return box_writes_;
}

bool Launcher::closing() const
{
    std::lock_guard lock(mutex_);
    return closing_;
}

ExeLocation Launcher::exe_location() const
{
    return ExeLocation{services_.exe_path ? services_.exe_path() : std::nullopt};
}

LauncherConfig Launcher::load_config(RunsMAME runs_mame)
{
    return LauncherConfig::make(runs_mame, exe_location(), spawner());
}

std::vector<SerialPort> Launcher::serial_ports() const
{
    return services_.serial_ports ? services_.serial_ports() : std::vector<SerialPort>();
}

Result<std::optional<std::string>> Launcher::open_file_dialog(const FileDialogRequest& request)
{
    if (!services_.file_dialog || closing()) return std::optional<std::string>();
    FileDialogRequest over_window = request;
    over_window.parent = window_->window();
    over_window.wait = [this](const std::function<bool()>& answered) { wait_for(answered); };
    return services_.file_dialog(over_window);
}

}  // namespace vx
