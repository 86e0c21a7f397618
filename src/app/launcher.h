#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/end_guard.h"
#include "app/file_dialog.h"
#include "app/mame_process.h"
#include "app/modal_wait.h"
#include "app/posting.h"
#include "config/config.h"
#include "platform/fd.h"
#include "platform/process.h"
#include "platform/serial_ports.h"
#include "ui/main_window.h"

namespace vx {

// What the launcher asks of the system. The program hands in the system's own; tests hand in
// their own, so the program needs no hook for them.
struct LauncherServices {
    // The open-file dialog of the choosers; UI thread. None: every dialog is cancelled.
    FileDialog file_dialog;
    // The serial ports a load offers as modem endpoints; the load's worker.
    std::function<std::vector<SerialPort>()> serial_ports;
    // The running executable's path, asked afresh whenever it is needed; any thread.
    std::function<std::optional<std::filesystem::path>()> exe_path;
    // Starts every program the launcher runs, and ends those still running when it ends.
    std::shared_ptr<ProcessSpawner> spawner;

    static LauncherServices system();
};

// The controller's lifetime: owns the window, the workers it starts (counted), the box writes
// under way, the posting to the UI thread, the guard of the end, its MAME and the services it
// uses. Made and driven on the UI thread; each worker keeps a shared handle to it for its whole
// life and reaches the window only by posting. The program's run is in launcher_run.cpp, the
// waits on the UI thread in modal_wait.cpp, the handlers in handler_table.h.
class Launcher : public std::enable_shared_from_this<Launcher> {
public:
    // Builds the window (not yet shown) and the launcher around it. Needs the application
    // object, on this thread.
    static std::variant<std::shared_ptr<Launcher>, UiError> make(LauncherServices services);
    // The program's start: as make(), but the first load starts before the window is built, so
    // that the configuration is read and MAME lists its machines meanwhile. What the load posts
    // before the window exists waits for it, and then runs in posting order. Should the window
    // fail, the load's MAME is ended and nothing it posted runs.
    static std::variant<std::shared_ptr<Launcher>, UiError> make_loading(LauncherServices services);
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // The program's run: starts the first load (unless make_loading() did), registers the
    // handlers, shows the window and runs the event loop until the window is closed, then
    // shut_down(). Returns 0. Meanwhile SIGTERM, SIGINT and SIGHUP close the window as a close
    // request does, and an exit() called under it (Qt's, when the X server goes) first ends
    // every program that the spawner runs.
    int run();

    // The close request: from here on no box write begins, and a running MAME is stopped.
    // Answers with the response that hides the window.
    CloseResponse close_requested();

    // The end, on the UI thread once the event loop has ended; called again, it does nothing.
    // Drops what is still posted and refuses later posts; waits for the stop of MAME that the
    // close request started; ends every program still running that the spawner started (a
    // machine list, Pentrel); waits for the box writes that have begun; releases the window.
    // Workers that are still running (MAME's readers, the sound player) go on without a window.
    void shut_down();

    // The window, on the UI thread until shut_down(); posted work and handlers always have it.
    MainWindow& window() { return *window_; }

    // Posted work runs on the UI thread in posting order, after the poster has returned, and
    // only while the window exists; posts made once the loop has ended are dropped.
    using UiWork = std::function<void(Launcher&)>;
    void post(UiWork work);
    // The busy indicator: a job posts begin_busy before its work and end_busy once after it.
    void begin_busy(std::string text);
    void end_busy();

    // Starts a worker thread under `name`, counted from this call until `body` has returned.
    // The worker keeps the launcher alive, so `body` may hold it by reference.
    void spawn_worker(const char* name, std::function<void()> body);
    int workers_running() const;

    // Held by a box writer (SSID, BootROM, AppROM) while it writes: the end waits for it.
    class BoxWrite {
    public:
        BoxWrite(BoxWrite&& other) noexcept : launcher_(std::exchange(other.launcher_, nullptr)) {}
        BoxWrite(const BoxWrite&) = delete;
        BoxWrite& operator=(const BoxWrite&) = delete;
        ~BoxWrite();

    private:
        friend class Launcher;
        explicit BoxWrite(Launcher& launcher) : launcher_(&launcher) {}
        Launcher* launcher_;
    };
    // A writer asks before it writes anything; none is given after the close request, and then
    // the writer writes nothing.
    std::optional<BoxWrite> begin_box_write();
    int box_writes_running() const;
    // Whether the close request has come (or the end).
    bool closing() const;

    // Its MAME's starts and stop; UI thread.
    MAMEProcess& mame() { return mame_; }

    // UI thread. Waits for `done` as a blocking wait would: nothing posted runs and no input is
    // taken meanwhile; once it is over, what was posted runs, then the input made meanwhile
    // acts, in order. The window is still drawn, though, and its close request taken, which
    // ends the wait early and drops that input.
    void wait_on_ui_thread(Completion& done);
    // UI thread. Runs the event loop until `done` holds or the close request has come;
    // meanwhile the window takes no input, as under a modal dialog, but is drawn and takes its
    // close request. `done` is asked whenever the loop is about to sleep: only the loop's own
    // work may make it hold (a dialog's answer, say).
    void wait_for(const std::function<bool()>& done);

    // The services.
    ExeLocation exe_location() const;
    // LauncherConfig::make with this launcher's executable and spawner.
    LauncherConfig load_config(RunsMAME);
    ProcessSpawner& spawner() { return *services_.spawner; }
    std::vector<SerialPort> serial_ports() const;
    // UI thread; cancelled when there is no dialog or the close request has come. The dialog
    // stands over the window, which takes no input while it is open, and closes unanswered at
    // the close request.
    Result<std::optional<std::string>> open_file_dialog(const FileDialogRequest& request);

private:
    explicit Launcher(LauncherServices services);

    // From the first program the launcher may start until the end of run(): a termination
    // signal closes the window, and an exit() under the launcher (the X server gone) ends what
    // the spawner runs first.
    void guard_the_end();
    void end_the_guard();

    LauncherServices services_;
    // The only strong handle; touched on the UI thread only.
    std::shared_ptr<MainWindow> window_;
    UiQueue queue_;
    MAMEProcess mame_;
    bool first_load_started_ = false;
    std::optional<EndGuard> end_guard_;
    bool shut_down_ = false;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int workers_ = 0;       // guarded by mutex_
    int box_writes_ = 0;    // guarded by mutex_
    bool closing_ = false;  // guarded by mutex_
};

// What main() does once the application object exists: makes the launcher with `services` and
// runs it. The exit status; 1, after saying why on standard error, when the window can't be made.
int run_launcher(LauncherServices services);

}  // namespace vx
