// Running MAME through the real window with fake MAME programs: the command line it gets, its
// output in the console, a start that fails, stopping it, and closing the window while it runs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QObject>

#include <fstream>
#include <sstream>
#include <thread>

#include "controller/support/controller_support.h"
#include "controller/support/launcher_child.h"
#include "support/byte_wise_console.h"
#include "support/proc_status.h"
#include "launch/mame_command.h"
#include "app/handler_table.h"
#include "app/launcher.h"
#include "app/mame_process.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::BusyRecorder;
using test::drain_events;
using test::read_file;
using test::read_pid;
using test::TempDir;
using test::wait_until;
using test::write_script;

// "'" + path + "'" for the fake scripts.
std::string sh_quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Killed: no such process, or one that has ended and waits to be reaped.
bool process_has_ended(int pid) { return !test::process_running(pid); }

// Records every value console_text takes.
class ConsoleRecorder {
public:
    explicit ConsoleRecorder(MainWindow& window)
    {
        connection_ = QObject::connect(&window, &MainWindow::console_textChanged, [this, &window] {
            values_.push_back(window.console_text_utf8());
        });
    }
    ~ConsoleRecorder() { QObject::disconnect(connection_); }
    const std::vector<std::string>& values() const { return values_; }

private:
    QMetaObject::Connection connection_;
    std::vector<std::string> values_;
};

bool ends_with(const std::string& text, std::string_view end) { return text.ends_with(end); }

class MAMERun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.launcher);
        // Only the box: the arguments stay short and known.
        auto& o = window->mame_options();
        for (auto flag :
             {&UIMAMEOptions::set_verbose_mode, &UIMAMEOptions::set_windowed_mode,
              &UIMAMEOptions::set_low_latency, &UIMAMEOptions::set_debug_mode,
              &UIMAMEOptions::set_skip_info_screen, &UIMAMEOptions::set_disable_mouse_input,
              &UIMAMEOptions::set_console_input, &UIMAMEOptions::set_disable_sound})
            (o.*flag)(false);
        o.set_selected_bootrom_utf8("");
        o.set_custom_options_utf8("");
        o.set_selected_bitb_endpoint_utf8("");
        o.set_selected_box_utf8("wtv1sony");
    }

    void start(const std::string& mame_path)
    {
        window->paths().set_mame_path_utf8(mame_path);
        ASSERT_TRUE(start_mame(*launcher).ok());
    }

    static std::string starting(const std::string& command_line)
    {
        return " \n \nStarting MAME: '" + command_line + "'\n";
    }

    TempDir dir;
    test::TestLauncher app;
    Launcher* launcher = app.launcher.get();
    MainWindow* window = app.window;
};

TEST_F(MAMERun, PrintsAndExits)
{
    const auto pid_file = dir.path() / "pid";
    const std::string mame = write_script(
        dir.path(), "mame",
        "echo $$ > " + sh_quoted(pid_file) + "\nprintf 'hello\\r\\n\\r\\nworld\\n\\351\\n'\n");
    start(mame);
    // At once, before MAME has run.
    EXPECT_TRUE(window->mame_running());
    EXPECT_EQ(window->console_text_utf8(), "");

    ASSERT_TRUE(
        wait_until([&] { return ends_with(window->console_text_utf8(), mame_ended_text); }));
    EXPECT_EQ(
        window->console_text_utf8(),
        starting(mame + " wtv1sony") + "hello\rworld\n\xc3\xa9\n" + std::string(mame_ended_text));
    EXPECT_EQ(window->mame_pid(), read_pid(pid_file));

    // The console stays, and so does the id of the ended process.
    drain_events();
    EXPECT_TRUE(window->mame_running());
    EXPECT_EQ(window->mame_pid(), read_pid(pid_file));
    EXPECT_TRUE(ends_with(window->console_text_utf8(), mame_ended_text));
}

TEST_F(MAMERun, StopWhileItRunsHidesTheConsoleKillsItAndEmptiesTheConsole)
{
    const auto pid_file = dir.path() / "pid";
    const std::string mame =
        write_script(dir.path(), "mame",
                     "echo $$ > " + sh_quoted(pid_file) +
                         "\nfor i in 1 2 3; do echo \"line $i\"; done\nexec sleep 60\n");
    start(mame);
    ASSERT_TRUE(wait_until(
        [&] { return window->console_text_utf8().find("line 3\n") != std::string::npos; }));
    ASSERT_TRUE(wait_until([&] { return window->mame_pid() != 0; }));
    const int pid = window->mame_pid();
    EXPECT_EQ(pid, read_pid(pid_file));
    EXPECT_FALSE(process_has_ended(pid));

    // The order in which the window changes.
    std::vector<std::string> seen;
    BusyRecorder busy(*window);
    ConsoleRecorder console(*window);
    auto running = QObject::connect(window, &MainWindow::mame_runningChanged, [&] {
        seen.push_back(window->mame_running() ? "running" : "stopped");
    });
    auto texts = QObject::connect(window, &MainWindow::busy_textChanged,
                                  [&] { seen.push_back(window->busy_text_utf8()); });
    auto stop = end_mame(*launcher);
    ASSERT_TRUE(stop.has_value());
    ASSERT_TRUE(wait_until([&] { return busy.settled(); }));
    ASSERT_EQ(stop->wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The stop has sent the kill; the process dies a moment later, on its own time.
    EXPECT_TRUE(wait_until([&] { return process_has_ended(pid); }));
    // Killed, the runner sees the end and writes its end text, before or after the emptying.
    ASSERT_TRUE(wait_until([&] {
        const auto& v = console.values();
        return std::find(v.begin(), v.end(), "") != v.end() &&
            std::any_of(v.begin(), v.end(),
                        [](const std::string& t) { return ends_with(t, mame_ended_text); });
    }));
    QObject::disconnect(running);
    QObject::disconnect(texts);

    EXPECT_EQ(seen, (std::vector<std::string>{"stopped", "Closing MAME"}));
    EXPECT_FALSE(window->mame_running());
    const std::string last = window->console_text_utf8();
    EXPECT_TRUE(last.empty() || last == mame_ended_text) << last;
    EXPECT_EQ(window->mame_pid(), pid);

    // Stopping again finds the ended process: nothing to kill, the console is emptied again.
    auto again = end_mame(*launcher);
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(again->wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_TRUE(wait_until(
        [&] { return window->console_text_utf8().empty() && window->busy_count() == 0; }));
}

// MAME started through a wrapper script: the kill reaches the script, not the program that it
// started, which goes on writing into the console's pipe.
TEST_F(MAMERun, StopEndsTheReadingOfWhatMAMEStartedThatStillWrites)
{
    const auto child_file = dir.path() / "child";
    const std::string mame = write_script(dir.path(), "mame",
                                          "sh -c 'echo $$ > \"$0\"; i=0; while :; do echo \"left "
                                          "$i\"; i=$((i+1)); sleep 0.01; done' " +
                                              sh_quoted(child_file) + " &\nwait\n");
    start(mame);
    ASSERT_TRUE(wait_until(
        [&] { return window->console_text_utf8().find("left 3\n") != std::string::npos; }));
    ASSERT_TRUE(wait_until([&] { return window->mame_pid() != 0; }));
    const int child = read_pid(child_file);
    ASSERT_GT(child, 0);

    ConsoleRecorder console(*window);
    auto stop = end_mame(*launcher);
    ASSERT_TRUE(stop.has_value());
    ASSERT_EQ(stop->wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The runner ends as for a MAME that started nothing, writing its end text before or after
    // the emptying...
    ASSERT_TRUE(wait_until([&] {
        const auto& v = console.values();
        return window->busy_count() == 0 && std::find(v.begin(), v.end(), "") != v.end() &&
            std::any_of(v.begin(), v.end(),
                        [](const std::string& t) { return ends_with(t, mame_ended_text); });
    })) << window->console_text_utf8().substr(0, 200);
    // ... and what the program writes from then on reaches the console no more: with the pipe
    // closed, its next write ends it.
    EXPECT_TRUE(wait_until([&] { return process_has_ended(child); }));
    drain_events();
    EXPECT_EQ(window->console_text_utf8().find("left"), std::string::npos);
}

// MAME run through a wrapper script that does not exec it: one that waits for the emulator it
// started, and one that starts it in the background and exits at once. Stop ends the emulator
// too, and everything else the script started.
TEST_F(MAMERun, StopEndsWhatAWrapperScriptStarted)
{
    for (const char* wrapper : {"child", "background"}) {
        SCOPED_TRACE(wrapper);
        const auto started = dir.path() / (std::string(wrapper) + ".started");
        test::ScopedEnv mode("VX_FAKE_WRAPPER", wrapper);
        test::ScopedEnv record("VX_FAKE_HANGING", started.string());
        start(test::fixture("fake_mame_wrapper.sh"));
        ASSERT_TRUE(wait_until([&] { return read_pid(started) > 0 && window->mame_pid() != 0; }));
        const int emulator = read_pid(started);
        ASSERT_FALSE(process_has_ended(emulator));

        auto stop = end_mame(*launcher);
        ASSERT_TRUE(stop.has_value());
        ASSERT_EQ(stop->wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_TRUE(wait_until([&] { return process_has_ended(emulator); }));
        ASSERT_TRUE(
            wait_until([&] { return !window->mame_running() && window->busy_count() == 0; }));
    }
}

// A stop in the same turn of the event loop as the start, before the runner has said MAME's
// id: that MAME ends as soon as it has started, and the tabs come back once it is gone. A later
// start then runs one MAME, which its own stop ends.
TEST_F(MAMERun, AStopBeforeMAMEsIdIsKnownEndsThatMAME)
{
    const std::string mame = write_script(dir.path(), "mame", "exec sleep 60\n");
    start(mame);
    auto stop = end_mame(*launcher);
    ASSERT_TRUE(stop.has_value()) << "the stop did nothing";
    // Until MAME is gone the console stays.
    EXPECT_TRUE(window->mame_running());
    ASSERT_EQ(stop->wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_TRUE(wait_until([&] { return window->mame_pid() != 0; }));
    const int first = window->mame_pid();
    EXPECT_TRUE(wait_until([&] { return process_has_ended(first); })) << "MAME runs on unseen";
    ASSERT_TRUE(wait_until([&] { return !window->mame_running() && window->busy_count() == 0; }));

    start(mame);
    ASSERT_TRUE(wait_until([&] { return window->mame_pid() != first; }));
    const int second = window->mame_pid();
    EXPECT_FALSE(process_has_ended(second));
    auto again = end_mame(*launcher);
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(again->wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(wait_until([&] { return process_has_ended(second); }));
    ASSERT_TRUE(wait_until([&] { return !window->mame_running() && window->busy_count() == 0; }));
}

// The same for a start that fails: no id will come, and the tabs come back without a kill.
TEST_F(MAMERun, AStopDuringAStartThatFailsBringsTheTabsBack)
{
    start(dir.str());  // a folder: the start fails
    auto stop = end_mame(*launcher);
    if (stop) {
        ASSERT_EQ(stop->wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    ASSERT_TRUE(wait_until([&] { return !window->mame_running(); }));
    drain_events();
    EXPECT_EQ(window->mame_pid(), 0);
    EXPECT_EQ(window->busy_count(), 0);
}

// A flood of output that the window cannot keep up with (its UI thread starved): the readers
// stop reading while more than a bound waits for the UI thread, so MAME waits on its pipe and
// the launcher's memory stays bounded; once the UI thread runs again, the console ends as the
// byte-wise model says.
TEST_F(MAMERun, AFloodThatTheWindowCannotKeepUpWithWaitsOnThePipe)
{
    constexpr std::size_t flood_size = std::size_t{12} << 20;
    const auto written = dir.path() / "written";
    const std::string mame =
        write_script(dir.path(), "mame",
                     "yes 'flood line' | head -c " + std::to_string(flood_size) + "\n: > " +
                         sh_quoted(written) + "\n");
    start(mame);
    // The UI thread does nothing for a while: in that time MAME could write all of it.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto& run = launcher->mame().newest_run();
    ASSERT_TRUE(run);
    EXPECT_FALSE(fs::exists(written)) << "MAME wrote everything while nothing was shown";
    EXPECT_LE(run->output.waiting_bytes(), MAMEOutput::default_bound + 8192);

    ASSERT_TRUE(wait_until(
        [&] {
            return fs::exists(written) && ends_with(window->console_text_utf8(), mame_ended_text);
        },
        std::chrono::seconds(120)));
    std::string flood;
    while (flood.size() < flood_size) flood += "flood line\n";
    flood.resize(flood_size);
    test::ByteWiseConsole<QString> reference;
    reference.update(QString::fromStdString(starting(mame + " wtv1sony")));
    reference.output(QString::fromStdString(flood));
    reference.update(QString::fromStdString(std::string(mame_ended_text)));
    EXPECT_TRUE(window->console_text() == reference.text());
}

// A MAME that prints for a while without ever ending a line, or only NUL bytes: the 9000-line
// cap never cuts such a line, so the console keeps its text within a bound in bytes as well,
// dropping the oldest of it (the launcher once grew by a gigabyte a minute so).
TEST_F(MAMERun, OutputWithoutLineEndsStaysWithinTheConsolesBound)
{
    struct Case {
        const char* name;
        std::string prints;
        QString pattern;  // what the console shows of it, again and again
    };
    const Case cases[] = {
        {"no line ends", "yes 'no line end ' | tr -d '\\n'", QStringLiteral("no line end ")},
        {"NUL bytes", "cat /dev/zero", QString(1, QChar(0))},
    };
    const auto bound = static_cast<qsizetype>(console_max_bytes / sizeof(char16_t));
    const auto ended = QString::fromLatin1(mame_ended_text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mame =
            write_script(dir.path(), "mame", "timeout 3 sh -c \"" + c.prints + "\"\n");
        start(mame);
        ASSERT_TRUE(
            wait_until([&] { return ends_with(window->console_text_utf8(), mame_ended_text); },
                       std::chrono::seconds(120)));
        const QString text = window->console_text();
        EXPECT_LE(text.size(), bound + ended.size());
        // The newest of the output, in one piece, as far back as the bound allows.
        const QString kept = text.chopped(ended.size());
        EXPECT_GE(kept.size(), bound - 8192);
        const qsizetype first =
            (c.pattern + c.pattern).indexOf(kept.left(std::min(kept.size(), c.pattern.size())));
        ASSERT_GE(first, 0) << kept.left(40).toStdString();
        bool repeats = true;
        for (qsizetype i = 0; i < kept.size() && repeats; ++i)
            repeats = kept[i] == c.pattern[(first + i) % c.pattern.size()];
        EXPECT_TRUE(repeats);
        EXPECT_EQ(end_mame(*launcher).has_value(), true);
        ASSERT_TRUE(
            wait_until([&] { return !window->mame_running() && window->busy_count() == 0; }));
    }
}

TEST_F(MAMERun, AStartThatFailsShowsTheCommandAndTheEnd)
{
    const std::string not_executable = write_script(dir.path(), "mame", "echo never\n");
    ::chmod(not_executable.c_str(), 0644);
    const struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"not executable", not_executable},
        {"a folder", dir.str()},
        // No parent folder to run it in (and a folder itself).
        {"the root folder", "/"},
    };
    for (const Case& c : cases) {
        start(c.path);
        EXPECT_TRUE(window->mame_running()) << c.name;
        ASSERT_TRUE(wait_until([&] {
            return ends_with(window->console_text_utf8(), mame_ended_text);
        })) << c.name;
        EXPECT_EQ(window->console_text_utf8(),
                  starting(c.path + " wtv1sony") + std::string(mame_ended_text))
            << c.name;
        EXPECT_EQ(window->mame_pid(), 0) << c.name;
    }
    // Stop brings the tabs back all the same; without a process id nothing is signalled, so no
    // stop runs and the console keeps its text for the next start to empty.
    EXPECT_FALSE(end_mame(*launcher).has_value());
    const std::string console = window->console_text_utf8();
    window->set_mame_running(true);
    register_handlers(*launcher);
    BusyRecorder busy(*window);
    window->stop_mame_clicked();
    drain_events();
    EXPECT_FALSE(window->mame_running());
    EXPECT_EQ(window->mame_pid(), 0);
    EXPECT_TRUE(busy.changes().empty()) << "a stop of MAME ran";
    EXPECT_EQ(window->console_text_utf8(), console);
    EXPECT_EQ(launcher->workers_running(), 0);
}

// A later start that fails leaves the id of the MAME before it stored: Stop ends that one as any
// stop does ("Closing MAME", the console emptied), where it only brought the tabs back and left
// the failed start's text in the hidden console. So does a Stop in the same turn as that start,
// which the runner carries out once the start has failed.
TEST_F(MAMERun, StopAfterALaterStartThatFailedEndsTheStoredMAME)
{
    register_handlers(*launcher);
    const auto pid_file = dir.path() / "pid";
    const std::string mame =
        write_script(dir.path(), "mame", "echo $$ > " + sh_quoted(pid_file) + "\necho ran\n");
    const std::string not_executable = write_script(dir.path(), "not_mame", "echo never\n");
    ::chmod(not_executable.c_str(), 0644);
    for (const std::string& failing : {dir.str(), not_executable}) {
        for (const bool during_the_start : {false, true}) {
            SCOPED_TRACE(failing + (during_the_start ? ", stopped during the start" : ""));
            start(mame);
            ASSERT_TRUE(wait_until([&] {
                return ends_with(window->console_text_utf8(), mame_ended_text) &&
                    window->mame_pid() != 0;
            }));
            const int pid = window->mame_pid();
            EXPECT_EQ(pid, read_pid(pid_file));
            window->stop_mame_clicked();
            ASSERT_TRUE(test::wait_for_workers(*launcher));
            ASSERT_FALSE(window->mame_running());

            start(failing);
            if (!during_the_start) {
                ASSERT_TRUE(test::wait_for_workers(*launcher));
                EXPECT_EQ(window->console_text_utf8(),
                          starting(failing + " wtv1sony") + std::string(mame_ended_text));
                EXPECT_EQ(window->mame_pid(), pid);
            }
            window->set_busy_text_utf8("");
            BusyRecorder busy(*window);
            window->stop_mame_clicked();
            EXPECT_TRUE(
                wait_until([&] { return busy.settled() && launcher->workers_running() == 0; }));
            ASSERT_TRUE(test::wait_for_workers(*launcher));
            // The runner's end text may come after the emptying, as after any stop.
            const std::string console = window->console_text_utf8();
            EXPECT_TRUE(console.empty() || (during_the_start && console == mame_ended_text))
                << console;
            EXPECT_EQ(busy.texts(), std::vector<std::string>{"Closing MAME"});
            EXPECT_EQ(busy.counts(), (std::vector<int>{1, 0}));
            EXPECT_FALSE(window->mame_running());
            EXPECT_EQ(window->mame_pid(), pid);
        }
    }
}

TEST_F(MAMERun, ErrorOutputAfterStandardOutputHasClosed)
{
    const std::string mame = write_script(
        dir.path(), "mame", "echo out\nexec 1>&-\nsleep 0.3\nprintf 'err\\r\\n\\351' >&2\n");
    start(mame);
    const std::string before = starting(mame + " wtv1sony") + "out\n";
    const std::string ended(mame_ended_text);
    const std::string errors = "err\r\n\xc3\xa9";
    // The error output comes well after the runner has ended (unless the machine is slow enough
    // to turn the two round).
    ASSERT_TRUE(wait_until([&] {
        return window->console_text_utf8().size() == before.size() + ended.size() + errors.size();
    }));
    const std::string text = window->console_text_utf8();
    EXPECT_TRUE(text == before + ended + errors || text == before + errors + ended) << text;
}

TEST_F(MAMERun, TheCommandLineItGets)
{
    const auto args_file = dir.path() / "args";
    const auto cwd_file = dir.path() / "cwd";
    const auto stdin_file = dir.path() / "stdin";
    const fs::path folder = dir.path() / "mame folder";
    fs::create_directory(folder);
    const std::string mame = write_script(
        folder, "mame",
        "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " + sh_quoted(args_file) + "\npwd > " +
            sh_quoted(cwd_file) + "\nIFS= read -r line; printf '%s' \"$line\" > " +
            sh_quoted(stdin_file) + "\n");
    auto& o = window->mame_options();
    o.set_verbose_mode(true);
    o.set_windowed_mode(true);
    o.set_low_latency(true);
    o.set_skip_info_screen(true);
    o.set_console_input(true);
    o.set_selected_bootrom_utf8("bootrom.o");
    o.set_custom_options_utf8("-a  b ");
    o.set_selected_box_utf8("");
    o.set_selected_bitb_endpoint_utf8("127.0.0.1:1122");

    // MAME reads the launcher's own standard input.
    int typed[2];
    ASSERT_EQ(::pipe(typed), 0);
    const int saved_stdin = ::dup(STDIN_FILENO);
    ::dup2(typed[0], STDIN_FILENO);
    ::close(typed[0]);
    ASSERT_EQ(::write(typed[1], "typed\n", 6), 6);
    ::close(typed[1]);
    start(mame);
    const bool ended =
        wait_until([&] { return ends_with(window->console_text_utf8(), mame_ended_text); });
    ::dup2(saved_stdin, STDIN_FILENO);
    ::close(saved_stdin);
    ASSERT_TRUE(ended);

    EXPECT_EQ(read_file(args_file),
              "[-verbose]\n[-window]\n[-nomaximize]\n[-verbose]\n[-autoframeskip]\n"
              "[-lowlatency]\n[-skip_gameinfo]\n[-background_input]\n[-bios]\n"
              "[bootrom]\n[-a]\n[]\n[b]\n[]\n[]\n[-spot:modem]\n[null_modem]\n"
              "[-bitb]\n[socket.127.0.0.1:1122]\n");
    EXPECT_EQ(read_file(cwd_file), folder.string() + "\n");
    EXPECT_EQ(read_file(stdin_file), "typed");
    // Trusted here: no warning before the command line.
    EXPECT_EQ(window->console_text_utf8(),
              starting(mame +
                       " -verbose -window -nomaximize -verbose -autoframeskip -lowlatency "
                       "-skip_gameinfo -background_input -bios bootrom -a  b   -spot:modem "
                       "null_modem -bitb socket.127.0.0.1:1122") +
                  std::string(mame_ended_text));
}

TEST_F(MAMERun, NoMAMEPathOrNothingThereLeavesTheWindowAsItIs)
{
    fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
    for (const std::string& path : {std::string(), dir.file("missing"), dir.file("dangling"),
                                    std::string("/nonexistent/mame")}) {
        window->set_console_text_utf8("before");
        BusyRecorder busy(*window);
        ConsoleRecorder console(*window);
        start(path);
        drain_events();
        EXPECT_FALSE(window->mame_running()) << path;
        EXPECT_EQ(window->console_text_utf8(), "before") << path;
        EXPECT_TRUE(console.values().empty()) << path;
        EXPECT_TRUE(busy.changes().empty()) << path;
    }
    EXPECT_EQ(window->mame_pid(), 0);
}

// The zombies among this process's children.
int zombie_children()
{
    int zombies = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const int pid = std::atoi(entry.path().filename().c_str());
        const std::string text = pid > 0 ? test::proc_file(pid, "stat") : std::string();
        const auto close = text.rfind(')');
        if (close == std::string::npos || close + 4 >= text.size()) continue;
        if (text[close + 2] == 'Z' && std::atoi(text.c_str() + close + 4) == ::getpid()) ++zombies;
    }
    return zombies;
}

// Many runs in one session, each ended by itself and then stopped, as a user starts MAME again
// and again: none leaves a zombie, and the end that cannot wait (the X server gone) still ends
// the last MAME and the emulator it started.
TEST_F(MAMERun, ManyRunsLeaveNoZombieAndTheEndStillReachesTheLast)
{
    const std::string mame = write_script(dir.path(), "mame", "echo run\n");
    for (int run = 0; run < 100; ++run) {
        SCOPED_TRACE(run);
        start(mame);
        ASSERT_TRUE(
            wait_until([&] { return ends_with(window->console_text_utf8(), mame_ended_text); }));
        auto stop = end_mame(*launcher);
        if (stop) {
            ASSERT_EQ(stop->wait_for(std::chrono::seconds(30)), std::future_status::ready);
        }
        ASSERT_TRUE(
            wait_until([&] { return !window->mame_running() && window->busy_count() == 0; }));
    }
    EXPECT_TRUE(wait_until([&] { return zombie_children() == 0; }))
        << zombie_children() << " zombies";

    const auto started = dir.path() / "emulator";
    test::ScopedEnv mode("VX_FAKE_WRAPPER", "child");
    test::ScopedEnv record("VX_FAKE_HANGING", started.string());
    start(test::fixture("fake_mame_wrapper.sh"));
    ASSERT_TRUE(wait_until([&] { return read_pid(started) > 0; }));
    const int emulator = read_pid(started);
    launcher->spawner().kill_all_now();
    EXPECT_TRUE(wait_until([&] { return process_has_ended(emulator); }))
        << "the emulator outlived the end";
}

TEST(MAMEClose, ClosingTheWindowWhileMAMERunsKillsItBeforeTheProgramEnds)
{
    test::ExeFolder exe;
    const auto pid_file = exe.path() / "pid";
    const std::string mame = write_script(exe.path(), "mame",
                                          "if [ \"$1\" = \"-listxml\" ]; then exec " +
                                              sh_quoted(test::fixture("fake_mame_boxes.sh")) +
                                              " -listxml; fi\n"
                                              "echo $$ > " +
                                              sh_quoted(pid_file) + "\nexec sleep 60\n");
    exe.write_config(test::config_toml(mame));
    const auto result = test::run_launcher_child(
        {std::string(test::kLauncherChildVar) + "=app", "VX_TEST_EXE_DIR=" + exe.str(),
         "VX_TEST_CLICK=start_mame_button", "VX_TEST_CLICK_ONCE_LOADED=1",
         "VX_TEST_CLOSE_WHEN=" + pid_file.string(), "VX_TEST_CLOSE_ONCE_MAME_STARTED=1"});
    EXPECT_EQ(result.signal, 0) << result.stderr_text;
    EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
    const int pid = read_pid(pid_file);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(process_has_ended(pid));
}

}  // namespace
}  // namespace vx
