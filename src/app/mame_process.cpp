#include "app/mame_process.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "config/config.h"
#include "launch/mame_command.h"
#include "app/console_output.h"
#include "app/launcher.h"
#include "app/settings.h"
#include "platform/accessibility.h"
#include "platform/fd.h"
#include "platform/process.h"

namespace vx {

namespace {

struct MAMECommand {
    std::string program;
    std::vector<std::string> arguments;
    std::string working_dir;
};

void store_mame_pid(Launcher& launcher, std::shared_ptr<MAMERun> run, int pid)
{
    launcher.post([run = std::move(run), pid](Launcher& l) {
        l.window().set_mame_pid(pid);
        l.mame().set_stored_run(run);
    });
}

void clear_mame_running(Launcher& launcher)
{
    launcher.post([](Launcher& l) { l.window().set_mame_running(false); });
}

void clear_console(Launcher& launcher) { replace_console_text(launcher, QString()); }

// `run` is null for an id that no start of this launcher stored.
void mame_killer(Launcher& launcher, MAMERun* run, pid_t handle)
{
    launcher.begin_busy("Closing MAME");
    // Everything kept with MAME, so a program that a wrapper script started goes too, and one
    // that left MAME's group or session. A run that has ended is no longer the spawner's:
    // nothing is sent.
    (void)launcher.spawner().kill(handle);
    // The pipes close even while a program that MAME started elsewhere holds them, so none of
    // its output reaches the console, and its next write ends it.
    if (run) run->output.end();
    launcher.end_busy();
    launcher.post(clear_console);
}

MAMEStop start_mame_killer(Launcher& launcher, std::shared_ptr<MAMERun> run, pid_t handle)
{
    auto done = std::make_shared<std::promise<void>>();
    MAMEStop stop = done->get_future().share();
    launcher.spawn_worker("mame_killer", [&launcher, run = std::move(run), handle, done] {
        mame_killer(launcher, run.get(), handle);
        done->set_value();
    });
    return stop;
}

void mame_stderr_reader(UniqueFd pipe, Launcher& launcher, MAMEOutput& output)
{
    read_mame_stream(pipe.get(), ConsoleStream::errors, launcher, &output);
}

void mame_runner(const MAMECommand& command, Launcher& launcher,
                 const std::shared_ptr<MAMERun>& run)
{
    add_console_text(launcher,
                     mame_starting_text(mame_command_line(command.program, command.arguments)),
                     ConsoleKind::notice);
    SpawnOptions spawn;
    spawn.program = command.program;
    spawn.arguments = command.arguments;
    // An empty folder is no folder: the start then fails.
    spawn.working_dir = command.working_dir;
    spawn.stdin_mode = StdinMode::inherit;
    spawn.pipe_stdout = true;
    spawn.pipe_stderr = true;
    // So that a stop ends whatever MAME starts too (a wrapper script's emulator, say), while MAME
    // stays in the launcher's process group: a MAME that reads the terminal is not stopped for
    // it, and the terminal's Ctrl+C reaches it.
    spawn.keep_tree = true;
    auto child = launcher.spawner().spawn(spawn);
    const int pid = child && child->pid > 0 ? child->pid : 0;
    const pid_t handle = pid > 0 ? child->handle() : 0;
    if (pid > 0) store_mame_pid(launcher, run, pid);
    // A stop that came during the start ends MAME now; the tabs come back once it is gone. After
    // a start that failed, it is the stop of the id the window still stores, as after the failure.
    if (const auto deferred = run->started(pid, handle)) {
        if (pid > 0) {
            mame_killer(launcher, run.get(), handle);
            clear_mame_running(launcher);
        } else {
            launcher.post([](Launcher& l) { (void)end_mame(l); });
        }
        deferred->set_value();
    }
    if (child) {
        auto errors = std::make_shared<UniqueFd>(std::move(child->stderr_pipe));
        launcher.spawn_worker("mame_stderr_reader", [errors, run, &launcher] {
            mame_stderr_reader(std::move(*errors), launcher, run->output);
        });
        read_mame_stream(child->stdout_pipe.get(), ConsoleStream::output, launcher, &run->output);
        child->stdout_pipe.reset();
    }
    add_console_text(launcher, std::string(mame_ended_text), ConsoleKind::notice);
    // Reaped once everything kept with MAME has ended (by itself or by a stop), so no run leaves
    // a zombie. A stop or a key press finds the run by the spawner, which forgets it only then:
    // neither reaches a program that got MAME's id later.
    if (child) (void)launcher.spawner().wait(handle);
}

}  // namespace

void MAMEOutput::end()
{
    ended_.cancel();
    std::lock_guard lock(mutex_);
    end_ = true;
    room_.notify_all();
}

bool MAMEOutput::wait_for_room()
{
    std::unique_lock lock(mutex_);
    // Past the bound, until half of it is left: the UI thread then takes the text in large
    // turns instead of a read at a time.
    if (waiting_ > bound_) room_.wait(lock, [this] { return end_ || waiting_ <= bound_ / 2; });
    return !end_;
}

std::shared_ptr<void> MAMEOutput::waiting(std::size_t bytes)
{
    {
        std::lock_guard lock(mutex_);
        waiting_ += bytes;
    }
    struct Ticket {
        Ticket(MAMEOutput& output, std::size_t bytes) : output(output), bytes(bytes) {}
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket()
        {
            std::lock_guard lock(output.mutex_);
            output.waiting_ -= bytes;
            output.room_.notify_all();
        }
        MAMEOutput& output;
        std::size_t bytes;
    };
    return std::make_shared<Ticket>(*this, bytes);
}

std::size_t MAMEOutput::waiting_bytes() const
{
    std::lock_guard lock(mutex_);
    return waiting_;
}

std::shared_ptr<std::promise<void>> MAMERun::started(int pid, pid_t handle)
{
    std::lock_guard lock(mutex_);
    starting_ = false;
    pid_ = pid;
    handle_ = handle;
    return std::exchange(deferred_, nullptr);
}

MAMERun::StopTarget MAMERun::stop()
{
    std::lock_guard lock(mutex_);
    if (!starting_) return StopTarget{pid_, handle_, std::nullopt};
    if (!deferred_) deferred_ = std::make_shared<std::promise<void>>();
    return StopTarget{0, 0, deferred_->get_future().share()};
}

void MAMEProcess::stop_for_close(Launcher& launcher)
{
    if (auto started = end_mame(launcher)) close_stop_ = std::move(started);
}

void MAMEProcess::wait_for_close_stop()
{
    if (close_stop_) close_stop_->wait();
    close_stop_.reset();
}

void read_mame_stream(int fd, ConsoleStream stream, Launcher& launcher, MAMEOutput* output)
{
    ConsoleStreamFilter filter(stream);
    const ConsoleKind kind =
        stream == ConsoleStream::output ? ConsoleKind::output : ConsoleKind::notice;
    char buffer[8192];
    for (;;) {
        if (output && !output->wait_for_room()) return;
        const auto got = output ? read_some_until(fd, buffer, sizeof buffer, output->ended())
                                : read_some(fd, buffer, sizeof buffer);
        if (!got || *got == 0) return;
        add_console_text(launcher, filter.text_for(std::string_view(buffer, *got)), kind,
                         ConsoleUnit::characters, output ? output->waiting(*got) : nullptr);
    }
}

Result<void> start_mame(Launcher& launcher)
{
    MainWindow& window = launcher.window();
    MAMECommand command;
    command.program =
        Paths::resolve_mame_path(window.paths().mame_path_utf8(), launcher.exe_location());
    if (command.program.empty()) return ok();
    std::error_code error;
    if (!std::filesystem::exists(command.program, error)) return ok();
    auto parent = LauncherConfig::get_parent_from_pathbuf(command.program);
    if (parent) command.working_dir = std::move(parent).value();

    // From here the window shows the console, whatever becomes of the start.
    window.set_mame_running(true);
    replace_console_text(launcher, QString());

    const MAMEOptions options = config_from_ui(window).mame_options;
    command.arguments = mame_launch_arguments(options);
    // Keys reach MAME only with the system's permission: the warning, if any, is posted before
    // mame_runner exists, so it stands above the command line that the runner echoes.
    if (options.console_input.value_or(false) && !accessibility_trusted(true))
        add_console_text(launcher, std::string(accessibility_warning), ConsoleKind::notice);
    auto run = std::make_shared<MAMERun>();
    launcher.mame().set_newest_run(run);
    launcher.spawn_worker("mame_runner", [command = std::move(command), run, &launcher] {
        mame_runner(command, launcher, run);
    });
    return ok();
}

std::optional<MAMEStop> end_mame(Launcher& launcher)
{
    if (const std::shared_ptr<MAMERun> run = launcher.mame().newest_run()) {
        auto target = run->stop();
        if (target.deferred) return target.deferred;
        if (target.pid != 0) {
            // clear_mame_running: the tabs come back at once.
            clear_mame_running(launcher);
            return start_mame_killer(launcher, run, target.handle);
        }
    }
    // No start yet, or the newest failed: the stop is that of the id the window stores, as any
    // stop (the MAME before that start, ended since); without one the tabs just come back, also
    // after a first start that failed.
    clear_mame_running(launcher);
    const int pid = launcher.window().mame_pid();
    if (pid == 0) return std::nullopt;
    const std::shared_ptr<MAMERun>& stored = launcher.mame().stored_run();
    return start_mame_killer(launcher, stored, stored ? stored->stop().handle : 0);
}

}  // namespace vx
