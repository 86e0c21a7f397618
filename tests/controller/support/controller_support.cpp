/*
 * Helpers for controller tests: reading files and pid files, building launcher services with no
 * serial ports and a fixed executable path, owning a Launcher and shutting it down, and pumping
 * the Qt event loop until a condition holds. BusyRecorder logs each change of the window's busy
 * count and busy text, and counts a finished job as the count rising and then falling back to
 * zero. load_and_wait ties these together: it starts the config populator and then waits until one
 * such busy bracket has closed.
 */
#include "controller/support/controller_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <fstream>
#include <sstream>

#include "app/populate.h"

namespace vx::test {

std::string read_file(const std::filesystem::path& path)
{
    // Opened in binary mode, so the bytes come back untranslated. A file that cannot be opened
    // yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int read_pid(const std::filesystem::path& file)
{
    std::istringstream in(read_file(file));
    // Stays 0 when the file is empty or does not begin with a number.
    int pid = 0;
    in >> pid;
    return pid;
}

LauncherServices test_services(std::optional<std::filesystem::path> exe)
{
    LauncherServices services;
    // No serial ports are reported, and the executable path is always the one given, nullopt
    // included.
    services.serial_ports = [] { return std::vector<SerialPort>(); };
    services.exe_path = [exe] { return exe; };
    services.spawner = std::make_shared<ProcessSpawner>();
    return services;
}

TestLauncher::TestLauncher(LauncherServices services)
{
    auto made = Launcher::make(std::move(services));
    // On failure the launcher stays null, so the destructor skips shut_down and callers must check
    // launcher.
    if (auto* error = std::get_if<UiError>(&made)) {
        ADD_FAILURE() << "cannot make the window: " << error->message;
        return;
    }
    launcher = std::get<std::shared_ptr<Launcher>>(std::move(made));
    window = &launcher->window();
}

TestLauncher::~TestLauncher()
{
    if (launcher) launcher->shut_down();
}

std::shared_ptr<MainWindow> make_window()
{
    auto made = MainWindow::make();
    if (auto* error = std::get_if<UiError>(&made)) {
        ADD_FAILURE() << "cannot make the window: " << error->message;
        return nullptr;
    }
    return std::get<std::shared_ptr<MainWindow>>(std::move(made));
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    // Each pass checks the condition first, so a condition met just as the deadline passes still
    // counts as success.
    QDeadlineTimer deadline(timeout.count());
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        // Processes events for up to 20 ms, delivers any posted events, then sleeps 1 ms before
        // checking again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(1);
    }
    return true;
}

void drain_events()
{
    // Several rounds, so that events posted while earlier ones were being handled are also
    // delivered.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

BusyRecorder::BusyRecorder(MainWindow& window) : window_(window)
{
    // Each change records the value read when the signal fires, in arrival order.
    count_connection_ = QObject::connect(&window, &MainWindow::busy_countChanged, [this] {
        changes_.push_back({Change::count, window_.busy_count(), {}});
    });
    text_connection_ = QObject::connect(&window, &MainWindow::busy_textChanged, [this] {
        changes_.push_back({Change::text, 0, window_.busy_text_utf8()});
    });
}

BusyRecorder::~BusyRecorder()
{
    // The lambdas capture this, so they are disconnected before the recorder goes away.
    QObject::disconnect(count_connection_);
    QObject::disconnect(text_connection_);
}

std::vector<int> BusyRecorder::counts() const
{
    std::vector<int> out;
    for (const auto& c : changes_)
        if (c.kind == Change::count) out.push_back(c.count_value);
    return out;
}

std::vector<std::string> BusyRecorder::texts() const
{
    std::vector<std::string> out;
    for (const auto& c : changes_)
        if (c.kind == Change::text) out.push_back(c.text_value);
    return out;
}

bool BusyRecorder::settled() const { return settled_times(1); }

// A bracket is a count above zero followed by a zero. For counts 1, 2, 1, 0, 1, 0, closed is 2.
// The live count must also be zero.
bool BusyRecorder::settled_times(int times) const
{
    int closed = 0;
    bool raised = false;
    for (int value : counts()) {
        if (value > 0)
            raised = true;
        else if (raised) {
            ++closed;
            raised = false;
        }
    }
    return closed >= times && window_.busy_count() == 0;
}

bool load_and_wait(Launcher& launcher)
{
    BusyRecorder busy(launcher.window());
    start_config_populator(launcher);
    // Waits for the populator's single busy bracket to close.
    return wait_until([&] { return busy.settled(); });
}

bool wait_for_workers(Launcher& launcher, std::chrono::milliseconds timeout)
{
    // Once no workers remain, drain_events delivers the events they posted.
    if (!wait_until([&] { return launcher.workers_running() == 0; }, timeout)) return false;
    drain_events();
    return true;
}

}  // namespace vx::test
