#include "app/launcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/exe_path.h"

namespace vx {

namespace {

bool on_ui_thread()
{
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Input that a wait took from the window, each piece handing itself to the window later.
using KeptInput = std::vector<std::function<void(QWindow&)>>;

// `event` as it is to reach the window in a later turn, or none for input that is dropped as
// under a dialog (touch, tablet, the pointer's entry). A pointer event is made afresh then, as
// Qt makes one when it comes: a copy would share its point with the pointer's live state, which
// the later events of the wait have changed since.
std::function<void(QWindow&)> kept_event(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
        return [copy = std::shared_ptr<QEvent>(event.clone())](QWindow& window) {
            QCoreApplication::sendEvent(&window, copy.get());
        };
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto& mouse = static_cast<const QMouseEvent&>(event);
        return [type = mouse.type(), at = mouse.position(), scene = mouse.scenePosition(),
                global = mouse.globalPosition(), button = mouse.button(), buttons = mouse.buttons(),
                modifiers = mouse.modifiers(), device = mouse.pointingDevice(),
                time = mouse.timestamp()](QWindow& window) {
            QMouseEvent again(type, at, scene, global, button, buttons, modifiers, device);
            again.setTimestamp(time);
            QCoreApplication::sendEvent(&window, &again);
        };
    }
    case QEvent::Wheel: {
        const auto& wheel = static_cast<const QWheelEvent&>(event);
        return [at = wheel.position(), global = wheel.globalPosition(),
                pixels = wheel.pixelDelta(), angle = wheel.angleDelta(), buttons = wheel.buttons(),
                modifiers = wheel.modifiers(), phase = wheel.phase(), inverted = wheel.inverted(),
                device = wheel.pointingDevice(), time = wheel.timestamp()](QWindow& window) {
            QWheelEvent again(at, global, pixels, angle, buttons, modifiers, phase, inverted,
                              Qt::MouseEventNotSynthesized, device);
            again.setTimestamp(time);
            QCoreApplication::sendEvent(&window, &again);
        };
    }
    default:
        return {};
    }
}

// While it lives, no input reaches the window, as under a modal dialog; it is still drawn and
// still takes its close request. Given a place to keep it, the input is kept there, in order, as
// a blocked thread's input stays queued.
class InputBlock : public QObject {
public:
    InputBlock(QWindow* window, KeptInput* kept) : window_(window), kept_(kept)
    {
        if (window_)
            window_->installEventFilter(this);
    }
    ~InputBlock() override
    {
        if (window_)
            window_->removeEventFilter(this);
    }
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        // Dropped, kept or not: the window has no shortcuts, and a drag over it ends nowhere.
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            break;
        }
        if (!event->isInputEvent() && event->type() != QEvent::InputMethod)
            return false;
        if (kept_) {
            if (auto later = kept_event(*event))
                kept_->push_back(std::move(later));
        }
        return true;
    }

private:
    QPointer<QWindow> window_;
    KeptInput* kept_;
};

// Runs the event loop until `done` holds (asked every few milliseconds) or the close request
// has come, the window's input blocked (and kept in `kept`, when given).
void wait_blocked(Launcher& launcher, const std::function<bool()>& done, KeptInput* kept)
{
    if (done() || launcher.closing())
        return;
    // Not an event loop that excludes user input: Qt counts the window manager's close request
    // as user input, and would hold it until the wait ends.
    InputBlock block(launcher.window().window(), kept);
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || launcher.closing())
            loop.quit();
    });
    check.start(10);
    loop.exec();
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
    if (!services_.spawner)
        services_.spawner = std::make_shared<ProcessSpawner>();
}

std::variant<std::shared_ptr<Launcher>, UiError> Launcher::make(LauncherServices services)
{
    auto made = MainWindow::make();
    if (auto* error = std::get_if<UiError>(&made))
        return *error;
    std::shared_ptr<Launcher> launcher(new Launcher(std::move(services)));
    launcher->window_ = std::get<std::shared_ptr<MainWindow>>(std::move(made));
    return launcher;
}

Launcher::~Launcher()
{
    if (on_ui_thread()) {
        shut_down();
        end_the_guard();
    } else if (window_ && QCoreApplication::instance()) {
        // Let go of without its end, on a worker: the window may go only on the UI thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [window = std::move(window_)] {},
                                  Qt::QueuedConnection);
    }
}

void Launcher::guard_the_end()
{
    if (end_guard_)
        return;
    end_guard_.emplace(spawner(), [this] {
        if (window_ && window_->window())
            window_->window()->close();
    });
}

void Launcher::end_the_guard() { end_guard_.reset(); }

void Launcher::wait_on_ui_thread(std::future<void>& done)
{
    // A save whose machine list hangs would otherwise keep the window from closing for ever.
    queue_.hold();
    KeptInput input;
    wait_blocked(
        *this, [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        &input);
    queue_.release();
    // What the user did meanwhile acts now, an event a turn, behind what was posted meanwhile
    // (MAME's id, say), as after a blocking wait; once the close request has come, none does.
    for (auto& event : input) {
        post([event = std::move(event)](Launcher& l) {
            if (QWindow* window = l.window().window(); window && !l.closing())
                event(*window);
        });
    }
}

void Launcher::wait_for(const std::function<bool()>& done) { wait_blocked(*this, done, nullptr); }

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
    if (shut_down_)
        return;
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
        if (launcher && launcher->window_)
            work(*launcher);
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
    if (!launcher_)
        return;
    std::lock_guard lock(launcher_->mutex_);
    --launcher_->box_writes_;
    launcher_->changed_.notify_all();
}

std::optional<Launcher::BoxWrite> Launcher::begin_box_write()
{
    std::lock_guard lock(mutex_);
    if (closing_)
        return std::nullopt;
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
    if (!services_.file_dialog || closing())
        return std::optional<std::string>();
    FileDialogRequest over_window = request;
    over_window.parent = window_->window();
    over_window.wait = [this](const std::function<bool()>& answered) { wait_for(answered); };
    return services_.file_dialog(over_window);
}

}  // namespace vx
