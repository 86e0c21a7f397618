#include "app/mame_process.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "config/config.h"
#include "launch/mame_command.h"
#include "app/console_output.h"
#include "app/launcher.h"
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

MAMELaunchOptions read_launch_options(const UIMAMEOptions& ui)
{
    MAMELaunchOptions options;
    options.selected_box = ui.selected_box_utf8();
    options.selected_bootrom = ui.selected_bootrom_utf8();
    options.selected_bitb_endpoint = ui.selected_bitb_endpoint_utf8();
    options.verbose_mode = ui.verbose_mode();
    options.windowed_mode = ui.windowed_mode();
    options.low_latency = ui.low_latency();
    options.debug_mode = ui.debug_mode();
    options.skip_info_screen = ui.skip_info_screen();
    options.disable_mouse_input = ui.disable_mouse_input();
    options.console_input = ui.console_input();
    options.disable_sound = ui.disable_sound();
    options.custom_options = ui.custom_options_utf8();
    return options;
}

void store_mame_pid(Launcher& launcher, int pid)
{
    launcher.post([pid](Launcher& l) { l.window().set_mame_pid(pid); });
}

void mame_stderr_reader(UniqueFd pipe, Launcher& launcher, const ReadCancel& until)
{
    read_mame_stream(pipe.get(), ConsoleStream::errors, launcher, &until);
}

void mame_runner(const MAMECommand& command, Launcher& launcher)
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
    auto child = launcher.spawner().spawn(spawn);
    if (child) {
        // Set by the stop: the pipes close even while a program that MAME started holds them,
        // so none of its output reaches the console, and its next write ends it.
        auto streams_end = std::make_shared<ReadCancel>();
        launcher.set_mame_streams_end(child->pid, streams_end);
        if (child->pid > 0)
            store_mame_pid(launcher, child->pid);
        auto errors = std::make_shared<UniqueFd>(std::move(child->stderr_pipe));
        launcher.spawn_worker("mame_stderr_reader", [errors, streams_end, &launcher] {
            mame_stderr_reader(std::move(*errors), launcher, *streams_end);
        });
        read_mame_stream(child->stdout_pipe.get(), ConsoleStream::output, launcher, streams_end.get());
        child->stdout_pipe.reset();
    }
    add_console_text(launcher, std::string(mame_ended_text), ConsoleKind::notice);
    // MAME is never waited for: unreaped, its id cannot be given to another program while the
    // launcher runs, so a stop or a key press can never reach a stranger.
}

void clear_console(Launcher& launcher) { replace_console_text(launcher, QString()); }

void mame_killer(Launcher& launcher, int pid)
{
    launcher.begin_busy("Closing MAME");
    // An ended MAME that was never reaped still exists; signalling it does nothing.
    (void)kill_if_exists(static_cast<pid_t>(pid));
    launcher.end_mame_streams(pid);
    launcher.end_busy();
    launcher.post(clear_console);
}

}  // namespace

void read_mame_stream(int fd, ConsoleStream stream, Launcher& launcher, const ReadCancel* until)
{
    ConsoleStreamFilter filter(stream);
    const ConsoleKind kind = stream == ConsoleStream::output ? ConsoleKind::output : ConsoleKind::notice;
    char buffer[8192];
    for (;;) {
        const auto got = until ? read_some_until(fd, buffer, sizeof buffer, *until)
                               : read_some(fd, buffer, sizeof buffer);
        if (!got || *got == 0)
            return;
        add_console_text(launcher, filter.text_for(std::string_view(buffer, *got)), kind,
                         ConsoleUnit::characters);
    }
}

Result<void> start_mame(Launcher& launcher)
{
    MainWindow& window = launcher.window();
    MAMECommand command;
    command.program = Paths::resolve_mame_path(window.paths().mame_path_utf8(), launcher.exe_location());
    if (command.program.empty())
        return ok();
    std::error_code error;
    if (!std::filesystem::exists(command.program, error))
        return ok();
    auto parent = LauncherConfig::get_parent_from_pathbuf(command.program);
    if (parent)
        command.working_dir = std::move(parent).value();

    // From here the window shows the console, whatever becomes of the start.
    window.set_mame_running(true);
    replace_console_text(launcher, QString());

    command.arguments = mame_launch_arguments(read_launch_options(window.mame_options()), [&](const auto&) {
        if (!accessibility_trusted(true))
            add_console_text(launcher, std::string(accessibility_warning), ConsoleKind::notice);
    });
    launcher.spawn_worker("mame_runner", [command = std::move(command), &launcher] {
        mame_runner(command, launcher);
    });
    return ok();
}

std::optional<MAMEStop> end_mame(Launcher& launcher)
{
    // clear_mame_running: the tabs come back at once, also after a first start that failed.
    launcher.post([](Launcher& l) { l.window().set_mame_running(false); });
    const int pid = launcher.window().mame_pid();
    if (pid == 0)
        return std::nullopt;
    auto done = std::make_shared<std::promise<void>>();
    MAMEStop stop = done->get_future().share();
    launcher.spawn_worker("mame_killer", [&launcher, pid, done] {
        mame_killer(launcher, pid);
        done->set_value();
    });
    return stop;
}

}  // namespace vx
