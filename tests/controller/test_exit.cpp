// The launcher's end while programs it started hang: a machine list that never ends (at start-up,
// or under a box save) and a Pentrel check or build that never ends. The launcher runs as a
// process of its own; whatever it leaves running comes back to the test, which fails on it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "controller/support/controller_support.h"
#include "controller/support/launcher_child.h"
#include "support/box_fixture.h"
#include "support/held_lock.h"
#include "support/proc_status.h"
#include "support/x_server.h"
#include "support/x_windows.h"
#include "unit/wtv/wtv_test_util.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::fixture;

struct HungCase {
    const char* name;
    const char* mame;        // a fixture, linked into the MAME folder
    std::string path_lines;  // more of the configuration's [paths]
    std::vector<std::string> env;
};

void PrintTo(const HungCase& c, std::ostream* out) { *out << c.name; }

// A launcher child's folders: its own (with vexillo.toml), a MAME folder with the case's fake
// MAME linked in (a save writes beside the MAME program, so it is not run from the fixtures'
// folder), files to choose, and a temporary folder. What it leaves running comes back to the test.
template <typename Case>
class LauncherFolders : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        fs::create_directory(work.path() / "mame");
        fs::create_directory(work.path() / "tmp");
        fs::create_directory(work.path() / "sources");
        mame = work.path() / "mame" / "mame";
        fs::create_symlink(fixture(this->GetParam().mame), mame);
        std::ofstream(work.path() / "sources" / "part000.rom") << "source";
        std::ofstream(work.path() / "sources" / "build.o") << "image";
        write_config();
    }

    // The configuration that names the MAME and the box, with the case's [paths] lines.
    void write_config() const
    {
        exe.write_config("[paths]\nmame_path = " + test::toml_quote(mame.string()) + "\n" +
                         this->GetParam().path_lines +
                         "\n[mame_options]\nselected_box = \"wtv1sony\"\n");
    }

    // The case's variables after `env`; a value "work/..." names a file in the work folder.
    std::vector<std::string> with_case_env(std::vector<std::string> env) const
    {
        for (const std::string& e : this->GetParam().env) {
            const auto equals = e.find('=');
            const std::string value = e.substr(equals + 1);
            if (value.starts_with("work/"))
                env.push_back(e.substr(0, equals + 1) + (work.path() / value.substr(5)).string());
            else
                env.push_back(e);
        }
        return env;
    }

    test::ExeFolder exe;
    test::TempDir work;
    fs::path mame;
    test::Leftovers leftovers;
};

using HungPrograms = LauncherFolders<HungCase>;

TEST_P(HungPrograms, TheLauncherEndsAndLeavesNothingRunning)
{
    const fs::path hanging = work.path() / "hanging";
    const std::vector<std::string> env = with_case_env(
        {std::string(test::kLauncherChildVar) + "=app", "VX_TEST_EXE_DIR=" + exe.str(),
         "VX_FAKE_HANGING=" + hanging.string(), "VX_TEST_CLOSE_WHEN=" + hanging.string(),
         "TMPDIR=" + (work.path() / "tmp").string()});
    // The hung program would keep a launcher that waits for it for an hour.
    const auto result = test::run_launcher_child(env, 60);
    EXPECT_EQ(result.signal, 0) << result.stderr_text;
    EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
    EXPECT_TRUE(fs::exists(hanging)) << "the program never hung";
    EXPECT_EQ(leftovers.still_running(), std::vector<std::string>{});
    // Nothing was written: no box file, and no half-built image.
    EXPECT_FALSE(fs::exists(work.path() / "mame" / "roms"));
    EXPECT_FALSE(fs::exists(work.path() / "mame" / "nvram"));
    EXPECT_TRUE(fs::is_empty(work.path() / "tmp"));
}

const std::string kPentrelPaths = "python_path = \"/bin/sh\"\npentrel_path = " +
    test::toml_quote(fixture("fake_pentrel_hangs.sh")) + "\n";

INSTANTIATE_TEST_SUITE_P(
    Exit, HungPrograms,
    ::testing::Values(
        HungCase{"MachineListAtStartUp", "fake_mame_listing_hangs.sh", "", {}},
        // A box save lists the machines first; the list hangs only then.
        HungCase{"MachineListOfAnSSIDSave",
                 "fake_mame_listing_hangs.sh",
                 "",
                 {"VX_FAKE_LISTS_FIRST=work/listed", "VX_TEST_CLICK=generate_button",
                  "VX_TEST_CLICK_ONCE_LOADED=1"}},
        // "Start MAME" waits for the save of an edited SSID, which lists the machines first.
        HungCase{"MachineListOfAnEditedSSIDSaveAtStart",
                 "fake_mame_listing_hangs.sh",
                 "",
                 {"VX_FAKE_LISTS_FIRST=work/listed", "VX_TEST_CLICK=start_mame_button",
                  "VX_TEST_CLICK_ONCE_LOADED=1", "VX_TEST_EDIT_SSID=7112345610b00265"}},
        HungCase{"MachineListOfABootROMSave",
                 "fake_mame_listing_hangs.sh",
                 "",
                 {"VX_FAKE_LISTS_FIRST=work/listed", "VX_TEST_CLICK=bootrom_choose_button",
                  "VX_TEST_CLICK_ONCE_LOADED=1", "VX_TEST_CHOOSE=work/sources/build.o"}},
        HungCase{"PentrelCheck", "fake_mame_boxes.sh", kPentrelPaths, {}},
        HungCase{
            "PentrelBuild",
            "fake_mame_boxes.sh",
            kPentrelPaths,
            {"VX_FAKE_HELP_ANSWERS=1", "VX_TEST_CLICK=bootrom_choose_button",
             "VX_TEST_CLICK_ONCE_PENTREL_USABLE=1", "VX_TEST_CHOOSE=work/sources/part000.rom"}}),
    [](const ::testing::TestParamInfo<HungCase>& info) { return std::string(info.param.name); });

// Ended from outside while its machine list hangs at start-up: by a signal (a logout, a
// terminal's Ctrl-C or hang-up, a kill) the launcher ends as on a close request; when its X
// server goes, it ends without a crash. Either way nothing it started goes on running.
struct OutsideEnd {
    const char* name;
    int signal;  // 0: the X server goes
};

void PrintTo(const OutsideEnd& c, std::ostream* out) { *out << c.name; }

class EndedFromOutside : public ::testing::TestWithParam<OutsideEnd> {
protected:
    test::ExeFolder exe;
    test::TempDir work;
    test::Leftovers leftovers;
};

TEST_P(EndedFromOutside, TheLauncherEndsAndLeavesNothingRunning)
{
    const OutsideEnd& c = GetParam();
    const fs::path mame = work.path() / "mame";
    fs::create_symlink(fixture("fake_mame_listing_hangs.sh"), mame);
    exe.write_config("[paths]\nmame_path = " + test::toml_quote(mame.string()) +
                     "\n[mame_options]\nselected_box = \"wtv1sony\"\n");
    const fs::path hanging = work.path() / "hanging";
    std::vector<std::string> env = {std::string(test::kLauncherChildVar) + "=app",
                                    "VX_TEST_EXE_DIR=" + exe.str(),
                                    "VX_FAKE_HANGING=" + hanging.string(),
                                    // Never closed from inside.
                                    "VX_TEST_CLOSE_WHEN=" + (work.path() / "never").string()};
    std::optional<test::XServer> server;
    if (c.signal == 0) {
        server.emplace();
        ASSERT_FALSE(server->display().empty());
        env.push_back("DISPLAY=" + server->display());
        env.push_back("QT_QPA_PLATFORM=xcb");
    }
    bool ended = false;
    const auto result = test::run_launcher_child(env, 60, [&](pid_t launcher) {
        if (ended || !fs::exists(hanging)) return;
        ended = true;
        if (c.signal != 0)
            ::kill(launcher, c.signal);
        else
            server->end();
    });
    ASSERT_TRUE(ended) << "the machine list never hung: " << result.stderr_text;
    EXPECT_EQ(result.signal, 0) << result.stderr_text;
    if (c.signal != 0)
        EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
    else
        EXPECT_NE(result.exit_status, -1) << result.stderr_text;
    EXPECT_EQ(leftovers.still_running(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Exit, EndedFromOutside,
    ::testing::Values(OutsideEnd{"Terminated", SIGTERM}, OutsideEnd{"Interrupted", SIGINT},
                      OutsideEnd{"HungUp", SIGHUP}, OutsideEnd{"XServerGone", 0}),
    [](const ::testing::TestParamInfo<OutsideEnd>& info) { return std::string(info.param.name); });

// Two termination signals while MAME runs, the second during the close that the first began:
// the hang-ups of a closing terminal (one from the shell, one from the kernel), Ctrl-C pressed
// again on a close that seems slow. The second ends the launcher at once, and nothing it started
// goes on running, MAME's own programs included.
struct TwoSignals {
    const char* name;
    int first;
    int second;
    const char* mame;
    std::string path_lines;
    std::vector<std::string> env;
};

// MAME a wrapper script that waits for its emulator.
TwoSignals two_signals(const char* name, int first, int second)
{
    return TwoSignals{name, first, second, "fake_mame_wrapper.sh", "", {"VX_FAKE_WRAPPER=child"}};
}

void PrintTo(const TwoSignals& c, std::ostream* out) { *out << c.name; }

// Whether the signal still waits for a thread of the process to take it; nullopt when the
// process's status cannot be read.
std::optional<bool> pending(pid_t pid, int signal)
{
    const std::string status = test::proc_file(pid, "status");
    const auto at = status.find("ShdPnd:\t");
    if (at == std::string::npos) return std::nullopt;
    const unsigned long long mask = std::stoull(status.substr(at + 8, 16), nullptr, 16);
    return (mask >> (signal - 1)) & 1;
}

using SignalledTwice = LauncherFolders<TwoSignals>;

TEST_P(SignalledTwice, TheSecondEndsTheLauncherAndEverythingItStarted)
{
    const TwoSignals& c = GetParam();
    const fs::path hanging = work.path() / "hanging";
    const std::vector<std::string> env = with_case_env(
        {std::string(test::kLauncherChildVar) + "=app", "VX_TEST_EXE_DIR=" + exe.str(),
         "VX_FAKE_HANGING=" + hanging.string(), "VX_TEST_CLICK=start_mame_button",
         "VX_TEST_CLICK_ONCE_LOADED=1", "VX_TEST_CLOSE_WHEN=" + (work.path() / "never").string()});
    bool sent = false;
    const auto result = test::run_launcher_child(env, 60, [&](pid_t launcher) {
        if (sent || !fs::exists(hanging)) return;
        sent = true;
        ::kill(launcher, c.first);
        // The second comes as soon as the first has been taken (pending both, the lower would
        // be taken first).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (pending(launcher, c.first).value_or(true) &&
               std::chrono::steady_clock::now() < deadline)
            ;
        ::kill(launcher, c.second);
    });
    ASSERT_TRUE(sent) << "MAME's emulator never ran: " << result.stderr_text;
    // Ended by the close, or at once by whichever signal it took second.
    EXPECT_TRUE(result.exit_status == 0 || result.signal == c.second || result.signal == c.first)
        << "status " << result.exit_status << ", signal " << result.signal << ": "
        << result.stderr_text;
    EXPECT_EQ(leftovers.still_running(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Exit, SignalledTwice,
                         ::testing::Values(two_signals("HungUpTwice", SIGHUP, SIGHUP),
                                           two_signals("InterruptedTwice", SIGINT, SIGINT),
                                           two_signals("TerminatedThenHungUp", SIGTERM, SIGHUP)),
                         [](const ::testing::TestParamInfo<TwoSignals>& info) {
                             return std::string(info.param.name);
                         });

// A launcher child's windows on an X server, as the test's own client sees them; the first that
// it shows alone is its main window.
struct LauncherWindows {
    explicit LauncherWindows(std::string display) : display(std::move(display)) {}

    // The windows it shows now.
    std::vector<unsigned long> look(pid_t launcher)
    {
        if (!x) x.emplace(display);
        const auto shown = x->shown_windows_of(launcher);
        if (shown.size() == 1 && main == 0) main = shown.front();
        return shown;
    }

    std::string display;
    std::optional<test::XWindows> x;
    unsigned long main = 0;
};

// Ended from outside on a real X server, the window drawn as users see it (not by the software
// renderer), in each state a user can leave it in: by a window manager's close request (a
// WM_DELETE_WINDOW message, as from the title bar), by a signal, or by the X server going away.
// Nothing the launcher started may go on running, MAME's own programs included.
enum class Moment {
    listing_hangs,  // a machine list the launcher waits for has hung
    dialog_shown,   // an open-file dialog is on screen
    mame_started,   // the program that MAME (a wrapper script) started runs
    window_shown,   // the window is on screen
};
enum class Ending { close_request, terminate, server_gone };

struct RealEnd {
    const char* name;
    const char* mame;  // a fixture, linked into the MAME folder
    std::string path_lines;
    std::vector<std::string> env;
    Moment moment;
    Ending ending;
    int runs = 1;  // a crash that shows only now and then gets several tries
};

void PrintTo(const RealEnd& c, std::ostream* out) { *out << c.name; }

class EndedOnARealXServer : public LauncherFolders<RealEnd> {
protected:
    // One run of the launcher, ended at the case's moment in the case's way.
    void run_once()
    {
        const RealEnd& c = GetParam();
        write_config();
        const fs::path hanging = work.path() / "hanging";
        fs::remove(hanging);
        fs::remove(work.path() / "listed");
        std::optional<test::XServer> x_server(std::in_place);
        test::XServer& server = *x_server;
        ASSERT_FALSE(server.display().empty());
        const std::vector<std::string> env = with_case_env(
            {std::string(test::kLauncherChildVar) + "=app", "VX_TEST_EXE_DIR=" + exe.str(),
             "VX_FAKE_HANGING=" + hanging.string(),
             "VX_TEST_CLOSE_WHEN=" + (work.path() / "never").string(),
             "DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb",
             // Drawn as on a user's desktop: OpenGL, on its own thread.
             "QT_QUICK_BACKEND=",
             // (Under the sanitizers, the OpenGL driver's own leaks have no frame to suppress
             // them by: it is unloaded before the leak check.)
             "ASAN_OPTIONS=detect_leaks=0"});
        LauncherWindows windows(server.display());
        bool ended = false;
        const auto result = test::run_launcher_child(env, 30, [&](pid_t launcher) {
            if (ended) return;
            const auto shown = windows.look(launcher);
            const unsigned long main_window = windows.main;
            bool now = false;
            switch (c.moment) {
            case Moment::listing_hangs:
            case Moment::mame_started:
                now = fs::exists(hanging) && main_window != 0;
                break;
            case Moment::dialog_shown:
                now = shown.size() >= 2 && main_window != 0;
                break;
            case Moment::window_shown:
                now = main_window != 0;
                break;
            }
            if (!now) return;
            ended = true;
            switch (c.ending) {
            case Ending::close_request:
                windows.x->request_close(main_window);
                break;
            case Ending::terminate:
                ::kill(launcher, SIGTERM);
                break;
            case Ending::server_gone:
                windows.x.reset();
                server.end();
                break;
            }
        });
        ASSERT_TRUE(ended) << "the moment never came: " << result.stderr_text;
        EXPECT_EQ(result.signal, 0) << result.stderr_text;
        EXPECT_EQ(result.exit_status, c.ending == Ending::server_gone ? 1 : 0)
            << result.stderr_text;
        // Xlib's own end after a lost connection: exit() on the render thread, whose exit
        // handlers then tear down what the UI thread still uses (a crash, now and then).
        EXPECT_EQ(result.stderr_text.find("XIO:"), std::string::npos) << result.stderr_text;
        // The test's own server is no leftover.
        windows.x.reset();
        x_server.reset();
        EXPECT_EQ(leftovers.still_running(), std::vector<std::string>{});
    }
};

TEST_P(EndedOnARealXServer, TheLauncherEndsAndLeavesNothingRunning)
{
    for (int run = 0; run < GetParam().runs && !HasFailure(); ++run) run_once();
}

const std::vector<std::string> kEditedSSIDSave = {
    "VX_FAKE_LISTS_FIRST=work/listed", "VX_TEST_CLICK=start_mame_button",
    "VX_TEST_CLICK_ONCE_LOADED=1", "VX_TEST_EDIT_SSID=7112345610b00265"};
const std::vector<std::string> kBootROMSave = {
    "VX_FAKE_LISTS_FIRST=work/listed", "VX_TEST_CLICK=bootrom_choose_button",
    "VX_TEST_CLICK_ONCE_LOADED=1", "VX_TEST_CHOOSE=work/sources/build.o"};
// No answer is given: Qt's own dialog opens and waits for the user.
const std::vector<std::string> kOpenDialog = {"VX_TEST_CLICK=bootrom_choose_button",
                                              "VX_TEST_CLICK_ONCE_LOADED=1"};
const std::vector<std::string> kPentrelBuild = {
    "VX_FAKE_HELP_ANSWERS=1", "VX_TEST_CLICK=bootrom_choose_button",
    "VX_TEST_CLICK_ONCE_PENTREL_USABLE=1", "VX_TEST_CHOOSE=work/sources/part000.rom"};
const std::vector<std::string> kStartMAME = {"VX_TEST_CLICK=start_mame_button",
                                             "VX_TEST_CLICK_ONCE_LOADED=1"};
std::vector<std::string> with(std::vector<std::string> env, const std::string& more)
{
    env.push_back(more);
    return env;
}

INSTANTIATE_TEST_SUITE_P(
    Exit, EndedOnARealXServer,
    ::testing::Values(RealEnd{"CloseRequestDuringTheEditedSSIDSave", "fake_mame_listing_hangs.sh",
                              "", kEditedSSIDSave, Moment::listing_hangs, Ending::close_request},
                      RealEnd{"CloseRequestWithAnOpenDialog", "fake_mame_boxes.sh", "", kOpenDialog,
                              Moment::dialog_shown, Ending::close_request},
                      RealEnd{"SignalWithAnOpenDialog", "fake_mame_boxes.sh", "", kOpenDialog,
                              Moment::dialog_shown, Ending::terminate},
                      RealEnd{"CloseRequestWhileAWrapperRunsMAME", "fake_mame_wrapper.sh", "",
                              with(kStartMAME, "VX_FAKE_WRAPPER=child"), Moment::mame_started,
                              Ending::close_request},
                      RealEnd{"SignalAfterAWrapperStartedMAMEAndExited", "fake_mame_wrapper.sh", "",
                              with(kStartMAME, "VX_FAKE_WRAPPER=background"), Moment::mame_started,
                              Ending::terminate},
                      RealEnd{"ServerGoneDuringABootROMSave", "fake_mame_listing_hangs.sh", "",
                              kBootROMSave, Moment::listing_hangs, Ending::server_gone, 6},
                      RealEnd{"ServerGoneDuringAPentrelBuild", "fake_mame_boxes.sh", kPentrelPaths,
                              kPentrelBuild, Moment::listing_hangs, Ending::server_gone, 6},
                      // A machine list that goes on growing while the window shows "Loading...".
                      RealEnd{"ServerGoneDuringTheFirstLoad",
                              "fake_mame_endless_machines.sh",
                              "",
                              {},
                              Moment::window_shown,
                              Ending::server_gone,
                              6},
                      RealEnd{"ServerGoneWithAnOpenDialog", "fake_mame_boxes.sh", "", kOpenDialog,
                              Moment::dialog_shown, Ending::server_gone, 6},
                      RealEnd{"ServerGoneWhileMAMERuns", "fake_mame_wrapper.sh", "",
                              with(kStartMAME, "VX_FAKE_WRAPPER=child"), Moment::mame_started,
                              Ending::server_gone, 2}),
    [](const ::testing::TestParamInfo<RealEnd>& info) { return std::string(info.param.name); });

// Locks that another user's program keeps on the launcher's files, on a real X server: the
// settings file (written in place, for it has a second name) under a shared lock when "Start
// MAME" saves the settings, the settings file under an exclusive lock at the first load, and the
// box folder under a lock at the first load and while an AppROM is saved into it. The launcher
// loads, draws, and ends at the close request or a signal, while the lock is still kept; what
// could not be written under the lock stays as it was.
enum class Locked { settings, box_folder };
enum class LockedFrom { start, the_savers_listing };

struct LockCase {
    const char* name;
    std::vector<std::string> env;
    Locked locked;
    int how;
    LockedFrom from;
    Ending ending;
    // As LauncherFolders takes them.
    const char* mame;
    std::string path_lines;
};

LockCase lock_case(const char* name, std::vector<std::string> env, Locked locked, int how,
                   LockedFrom from, Ending ending)
{
    return {name, std::move(env), locked, how, from, ending, "fake_mame_listings_logged.sh", ""};
}

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

class LockOfAnotherUser : public LauncherFolders<LockCase> {};

TEST_P(LockOfAnotherUser, TheLauncherLoadsAndEndsWhileItIsKept)
{
    const LockCase& c = GetParam();
    // Another user may read the files, so lock them.
    ::chmod(work.path().c_str(), 0755);
    ::chmod(exe.path().c_str(), 0755);
    ::chmod(exe.config_path().c_str(), 0644);
    fs::create_hard_link(exe.config_path(), work.path() / "other-name.toml");
    const std::string settings = exe.read_config();
    const fs::path pair = work.path() / "mame" / "nvram" / "wtv1sony" / "bank0_flash";
    test::write_flash_pair(pair, test::make_image(test::approm_image()));
    const test::Bytes halves[] = {test::read_bytes(pair.string() + "0"),
                                  test::read_bytes(pair.string() + "1")};
    const fs::path locked = c.locked == Locked::settings ? exe.config_path() : pair.parent_path();

    std::optional<test::HeldLock> lock;
    if (c.from == LockedFrom::start) {
        lock.emplace(locked, c.how);
        ASSERT_TRUE(lock->held());
    }
    const fs::path hanging = work.path() / "hanging";
    const fs::path listings = work.path() / "listings";
    const fs::path go_on = work.path() / "go-on";
    std::optional<test::XServer> x_server(std::in_place);
    test::XServer& server = *x_server;
    ASSERT_FALSE(server.display().empty());
    const std::vector<std::string> env = with_case_env(
        {std::string(test::kLauncherChildVar) + "=app", "VX_TEST_EXE_DIR=" + exe.str(),
         "VX_FAKE_HANGING=" + hanging.string(), "VX_FAKE_WRAPPER=child",
         "VX_FAKE_LISTINGS=" + listings.string(), "VX_FAKE_GO_ON=" + go_on.string(),
         "VX_TEST_CLOSE_WHEN=" + (work.path() / "never").string(), "DISPLAY=" + server.display(),
         "QT_QPA_PLATFORM=xcb"});
    LauncherWindows windows(server.display());
    std::optional<std::chrono::steady_clock::time_point> since;
    bool ended = false;
    const auto result = test::run_launcher_child(env, 30, [&](pid_t launcher) {
        if (ended) return;
        windows.look(launcher);
        if (c.from == LockedFrom::the_savers_listing && !lock &&
            test::read_bytes(listings.string()).size() >= 2 * std::string("listed\n").size()) {
            lock.emplace(locked, c.how);
            std::ofstream(go_on).put('\n');
        }
        // The write under the lock comes right after the start of MAME, the install right
        // after the saver's listing.
        const bool begun = c.from == LockedFrom::start ? fs::exists(hanging) : lock.has_value();
        if (!begun || windows.main == 0) return;
        if (!since) since = std::chrono::steady_clock::now();
        if (std::chrono::steady_clock::now() - *since < std::chrono::milliseconds(500)) return;
        ended = true;
        if (c.ending == Ending::close_request)
            windows.x->request_close(windows.main);
        else
            ::kill(launcher, SIGTERM);
    });
    ASSERT_TRUE(ended) << "the moment never came: " << result.stderr_text;
    EXPECT_EQ(result.signal, 0) << result.stderr_text;
    EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
    ASSERT_TRUE(lock && lock->held());
    if (c.locked == Locked::settings && c.how == LOCK_SH) {
        EXPECT_EQ(exe.read_config(), settings) << "the settings were written under the lock";
    }
    if (c.locked == Locked::box_folder) {
        EXPECT_TRUE(test::read_bytes(pair.string() + "0") == halves[0]) << "half 0 was written";
        EXPECT_TRUE(test::read_bytes(pair.string() + "1") == halves[1]) << "half 1 was written";
    }
    // Neither the test's server nor the holder of the lock is a leftover.
    windows.x.reset();
    x_server.reset();
    lock.reset();
    EXPECT_EQ(leftovers.still_running(), std::vector<std::string>{});
}

const std::vector<std::string> kAppROMSave = {
    "VX_TEST_CLICK=approm_choose_button", "VX_TEST_CLICK_ONCE_LOADED=1",
    "VX_TEST_CHOOSE=work/sources/build.o", "VX_FAKE_HOLD_AT=2"};

INSTANTIATE_TEST_SUITE_P(
    Exit, LockOfAnotherUser,
    ::testing::Values(lock_case("SharedLockOnTheSettingsAtTheirSaveThenTheCloseRequest", kStartMAME,
                                Locked::settings, LOCK_SH, LockedFrom::start,
                                Ending::close_request),
                      lock_case("SharedLockOnTheSettingsAtTheirSaveThenASignal", kStartMAME,
                                Locked::settings, LOCK_SH, LockedFrom::start, Ending::terminate),
                      lock_case("ExclusiveLockOnTheSettingsAtTheFirstLoad", kStartMAME,
                                Locked::settings, LOCK_EX, LockedFrom::start,
                                Ending::close_request),
                      lock_case("LockOnTheBoxFolderAtTheFirstLoad", kStartMAME, Locked::box_folder,
                                LOCK_SH, LockedFrom::start, Ending::close_request),
                      lock_case("LockOnTheBoxFolderDuringAnAppROMSaveThenTheCloseRequest",
                                kAppROMSave, Locked::box_folder, LOCK_EX,
                                LockedFrom::the_savers_listing, Ending::close_request)),
    [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vx
