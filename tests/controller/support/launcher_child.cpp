#include "controller/support/launcher_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/launcher.h"
#include "platform/process.h"

extern char** environ;

namespace vx::test {

namespace {

std::string env_or_empty(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool exists(const std::string& path) { return !path.empty() && std::filesystem::exists(path); }

}  // namespace

int launcher_child_main(int argc, char** argv)
{
    const std::string mode = env_or_empty(kLauncherChildVar);
    LauncherServices services = LauncherServices::system();
    const std::string exe_dir = env_or_empty("VX_TEST_EXE_DIR");
    if (!exe_dir.empty()) {
        services.exe_path = [exe = std::filesystem::path(exe_dir) / "vexillo"] {
            return std::optional<std::filesystem::path>(exe);
        };
    }
    if (mode == "noapp")
        return run_launcher(std::move(services));

    int status = 0;
    {
        QApplication app(argc, argv);
        const std::string close_when = env_or_empty("VX_TEST_CLOSE_WHEN");
        std::string click = env_or_empty("VX_TEST_CLICK");
        const bool click_once_loaded = !env_or_empty("VX_TEST_CLICK_ONCE_LOADED").empty();
        const bool close_once_mame_started = !env_or_empty("VX_TEST_CLOSE_ONCE_MAME_STARTED").empty();
        // The program's MainWindow, which the window's QML holds as its backend.
        auto backend = [](QWindow* window) {
            return qobject_cast<MainWindow*>(window->property("backend").value<QObject*>());
        };
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (!click.empty()) {
                for (QWindow* window : QGuiApplication::topLevelWindows()) {
                    auto* shown = backend(window);
                    if (click_once_loaded && (!shown || shown->paths().mame_path().isEmpty()))
                        continue;
                    if (auto* button = window->findChild<QObject*>(QString::fromStdString(click));
                        button && window->isVisible()) {
                        QMetaObject::invokeMethod(button, "clicked");
                        click.clear();
                    }
                }
                return;
            }
            if (!close_when.empty() && !exists(close_when))
                return;
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                if (close_once_mame_started && (!backend(window) || backend(window)->mame_pid() == 0))
                    continue;
                if (window->isVisible()) {
                    closer.stop();
                    window->close();  // a close request, as from the title bar
                }
            }
        });
        closer.start(20);
        status = run_launcher(std::move(services));

        const std::string release = env_or_empty("VX_TEST_RELEASE");
        if (!release.empty())
            std::ofstream(release).put('\n');
        const std::string wait_for = env_or_empty("VX_TEST_WAIT_FOR");
        while (!wait_for.empty() && !exists(wait_for))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // As main() ends the program.
    std::fflush(nullptr);
    std::_Exit(status);
}

ChildResult run_launcher_child(const std::vector<std::string>& env, int timeout_seconds)
{
    ChildResult result;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return result;

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    for (const auto& e : env)
        environment.push_back(e);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int err_pipe[2];
    // Close-on-exec, so the launcher's own children do not hold the pipe open.
    if (::pipe2(err_pipe, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    std::string program = self.string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(err_pipe[0]);
        return result;
    }

    // Standard error is read on a thread so a chatty child never blocks.
    std::string err_text;
    std::thread reader([fd = err_pipe[0], &err_text] {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            err_text.append(buffer, static_cast<size_t>(got));
        ::close(fd);
    });

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    reader.join();
    result.stderr_text = err_text;
    if (ended && WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

}  // namespace vx::test
