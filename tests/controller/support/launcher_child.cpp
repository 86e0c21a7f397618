/*
 * Turns the test executable into the launcher program when the test main sees the child variable,
 * and lets a test start that child and collect how it ended. launcher_child_main reads its script
 * from environment variables and installs a 20 ms QTimer that clicks named buttons, presses stop
 * and closes the window once marker files exist. It then builds the launcher through make_loading
 * and runs it under its own QApplication. run_launcher_child re-executes /proc/self/exe with a
 * merged environment, collects standard error through a pipe read on a thread, polls waitpid until
 * a deadline and kills the child once that deadline passes. On each tick the timer works through
 * the clicks first, then the stop, then the close.
 */
#include "controller/support/launcher_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/launcher.h"
#include "platform/process.h"

// The POSIX global holding this process's environment; run_launcher_child copies its variables
// before adding the requested ones.
extern char** environ;

namespace vx::test {

namespace {

// An unset variable and one set to "" both give "", so every flag below treats them alike.
std::string env_or_empty(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// An empty path counts as absent without touching the filesystem.
bool exists(const std::string& path) { return !path.empty() && std::filesystem::exists(path); }

}  // namespace

// Returns the launcher's exit status, or 1 when make_loading gives a UiError, whose message goes
// to standard error.
int launcher_child_main(int argc, char** argv)
{
    const std::string mode = env_or_empty(kLauncherChildVar);
    LauncherServices services = LauncherServices::system();
    // With this set, the launcher sees an executable named vexillo in that folder, so its
    // configuration file is looked for there.
    const std::string exe_dir = env_or_empty("VX_TEST_EXE_DIR");
    if (!exe_dir.empty()) {
        services.exe_path = [exe = std::filesystem::path(exe_dir) / "vexillo"] {
            return std::optional<std::filesystem::path>(exe);
        };
    }
    // "noapp" hands the services straight to run_launcher: no QApplication is made here and none
    // of the scripted clicks or closes below apply.
    if (mode == "noapp") return run_launcher(std::move(services));

    // Declared outside the block so the launcher, the timer and then the QApplication are
    // destroyed, in reverse order of making, before the status is returned.
    int status = 0;
    {
        QApplication app(argc, argv);
        const std::string close_when = env_or_empty("VX_TEST_CLOSE_WHEN");
        std::vector<std::string> clicks;
        std::istringstream click_names(env_or_empty("VX_TEST_CLICK"));
        // Splits on commas: "a,b" gives two names clicked in that order, and an empty variable
        // gives no clicks at all.
        for (std::string name; std::getline(click_names, name, ',');) clicks.push_back(name);
        const bool click_once_loaded = !env_or_empty("VX_TEST_CLICK_ONCE_LOADED").empty();
        const bool click_once_pentrel_usable =
            !env_or_empty("VX_TEST_CLICK_ONCE_PENTREL_USABLE").empty();
        // Every dialog request gets the same path back, whatever it asks for.
        if (const std::string chosen = env_or_empty("VX_TEST_CHOOSE"); !chosen.empty()) {
            services.file_dialog = [chosen](const FileDialogRequest&) {
                return Result<std::optional<std::string>>(std::optional<std::string>(chosen));
            };
        }
        const bool close_once_mame_started =
            !env_or_empty("VX_TEST_CLOSE_ONCE_MAME_STARTED").empty();
        std::string stop_when = env_or_empty("VX_TEST_STOP_WHEN");
        // The program's MainWindow, which the window's QML holds as its backend.
        auto backend = [](QWindow* window) {
            return qobject_cast<MainWindow*>(window->property("backend").value<QObject*>());
        };
        // Each tick clicks at most one button and returns; only once the click list is empty does
        // it look at the stop and close markers.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            // While clicks remain, the tick returns even when nothing could be clicked, so stop
            // and close wait for every click.
            if (!clicks.empty()) {
                for (QWindow* window : QGuiApplication::topLevelWindows()) {
                    auto* shown = backend(window);
                    // With the loaded flag, a window is skipped until its backend shows a MAME
                    // path and busy_count is zero.
                    if (click_once_loaded &&
                        (!shown || shown->paths().mame_path().isEmpty() || shown->busy_count() > 0))
                        continue;
                    if (click_once_pentrel_usable && (!shown || !shown->paths().pentrel_usable()))
                        continue;
                    const QString name = QString::fromStdString(clicks.front());
                    auto* button = window->findChild<QObject*>(name);
                    // A page is made when its tab is first shown; a button of a page the load
                    // did not show is made as a visit of every tab would make it.
                    if (!button && window->isVisible() &&
                        window->property("pages_ready").toBool()) {
                        // Only reached when the name is missing and pages_ready is set: activating
                        // all three page slots makes their buttons, then the lookup is retried.
                        for (const char* slot : {"startPageSlot", "setupPageSlot", "aboutPageSlot"})
                            if (auto* page = window->findChild<QObject*>(slot))
                                page->setProperty("active", true);
                        button = window->findChild<QObject*>(name);
                    }
                    // The click goes to the first visible window holding the button; the break
                    // below keeps it to one click per tick.
                    if (button && window->isVisible()) {
                        // An SSID typed over the loaded one, which "Start MAME" saves first.
                        if (const std::string ssid = env_or_empty("VX_TEST_EDIT_SSID");
                            shown && !ssid.empty())
                            shown->mame_options().set_selected_ssid_utf8(ssid);
                        // Calls clicked by name through Qt's meta-object system, as a press of the
                        // button would.
                        QMetaObject::invokeMethod(button, "clicked");
                        clicks.erase(clicks.begin());
                        break;
                    }
                }
                return;
            }
            // Waits for the marker file, then clears stop_when so stop is pressed once, on every
            // visible window that has a backend.
            if (!stop_when.empty()) {
                if (!exists(stop_when)) return;
                stop_when.clear();
                for (QWindow* window : QGuiApplication::topLevelWindows()) {
                    if (auto* shown = backend(window); shown && window->isVisible())
                        shown->stop_mame_clicked();
                }
            }
            // Without a close marker, the close follows as soon as the clicks and the stop are
            // done.
            if (!close_when.empty() && !exists(close_when)) return;
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                // With the MAME flag, windows whose backend holds pid 0 are skipped, so the close
                // waits for the process id.
                if (close_once_mame_started &&
                    (!backend(window) || backend(window)->mame_pid() == 0))
                    continue;
                if (window->isVisible()) {
                    // Stopping the timer first keeps later ticks from acting on a window that is
                    // already closing.
                    closer.stop();
                    window->close();  // a close request, as from the title bar
                }
            }
        });
        // Started before the launcher is made; ticks that find no fitting window do nothing, so
        // the script waits for the window to appear.
        closer.start(20);
        // As run_launcher() does, keeping the launcher to look at its workers after its end.
        auto made = Launcher::make_loading(std::move(services));
        if (auto* error = std::get_if<UiError>(&made)) {
            std::fprintf(stderr, "%s\n", error->message.c_str());
            return 1;
        }
        // The shared_ptr outlives run(), so workers_running can still be asked afterwards.
        const auto launcher = std::get<std::shared_ptr<Launcher>>(std::move(made));
        status = launcher->run();
        // Polls every 10 ms with no limit of its own; only the parent's deadline in
        // run_launcher_child bounds this wait.
        while (!env_or_empty("VX_TEST_WAIT_FOR_WORKERS").empty() && launcher->workers_running() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // As main() ends the program.
    return status;
}

// The result keeps its defaults (exit_status -1, signal 0, empty stderr_text) when the
// executable's path cannot be read, the pipe cannot be made or the spawn fails.
ChildResult run_launcher_child(const std::vector<std::string>& env, int timeout_seconds,
                               const std::function<void(pid_t)>& while_running,
                               const std::string& terminal)
{
    ChildResult result;
    std::error_code ec;
    // Names this very test binary; the child reaches launcher_child_main only when its environment
    // holds kLauncherChildVar.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return result;

    // A variable of `env` replaces the test's own of that name.
    const auto name_of = [](const std::string& e) { return e.substr(0, e.find('=')); };
    // name_of turns "A=1" into "A", and a string without '=' into the whole string.
    std::vector<std::string> environment;
    // Example: the test has HOME=/x and env gives HOME=/y; only HOME=/y reaches the child,
    // appended after the inherited variables.
    for (char** e = environ; *e; ++e) {
        const std::string name = name_of(*e);
        if (std::none_of(env.begin(), env.end(),
                         [&](const std::string& v) { return name_of(v) == name; }))
            environment.emplace_back(*e);
    }
    for (const auto& e : env) environment.push_back(e);
    std::vector<char*> envp;
    // envp points into the strings of environment, which must stay untouched and alive until
    // posix_spawn returns.
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    int err_pipe[2];
    // Close-on-exec, so the launcher's own children do not hold the pipe open.
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Without a terminal, standard input is /dev/null and standard output is inherited.
    if (terminal.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    } else {
        // A session leader without a terminal takes the first one it opens as its own, and its
        // group becomes the terminal's foreground group.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, terminal.c_str(), O_RDWR, 0);
        // Standard output shares the terminal descriptor just opened on standard input.
        posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    }
    // The child's standard error becomes the pipe's write end; the read end is closed in the
    // child, so only the parent reads it.
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    std::string program = self.string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(err_pipe[1]);
    // The parent has closed its write end just above, so the reader's read returns 0 once the
    // child's standard error and any copies of it are closed.
    if (rc != 0) {
        ::close(err_pipe[0]);
        return result;
    }

    // Standard error is read on a thread so a chatty child never blocks.
    std::string err_text;
    // err_text is written only by this thread and read only after join.
    std::thread reader([fd = err_pipe[0], &err_text] {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            err_text.append(buffer, static_cast<size_t>(got));
        ::close(fd);
    });

    int status = 0;
    // Polls every 10 ms, calling while_running between polls, until the child is reaped or the
    // deadline passes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        if (while_running) while_running(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Past the deadline, SIGKILL and a blocking waitpid reap the child before the reader is
    // joined.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    reader.join();
    result.stderr_text = err_text;
    // exit_status is set only for a child that exited on its own before the deadline; a killed
    // child keeps -1 and records the signal's number.
    if (ended && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace vx::test
