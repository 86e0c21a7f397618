// The handler table, the link opener, and a whole run of the launcher ending cleanly, also while
// a slow MAME is still listing its machines.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controller/support/controller_support.h"
#include "controller/support/launcher_child.h"
#include "config/config.h"
#include "app/handler_table.h"
#include "app/launcher.h"
#include "platform/process.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::BusyRecorder;
using test::ExeFolder;
using test::fixture;
using test::load_and_wait;
using test::toml_quote;
using test::wait_until;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Handlers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.launcher);
        register_handlers(*launcher);
        exe.write_config(test::config_toml(fixture("fake_mame_boxes.sh")));
        ASSERT_TRUE(load_and_wait(*launcher));
    }

    ExeFolder exe;
    test::TestLauncher app{test::test_services(exe.exe_path())};
    Launcher* launcher = app.launcher.get();
    MainWindow* window = app.window;
};

TEST_F(Handlers, PickingAnOptionSavesAndReloads)
{
    for (auto invoke : {&UIMAMEOptions::option_selected, &UIMAMEOptions::save_requested}) {
        window->mame_options().set_selected_box_utf8("wtv2sony");
        BusyRecorder busy(*window);
        (window->mame_options().*invoke)();
        ASSERT_TRUE(wait_until([&] { return busy.settled_times(2); }));
        EXPECT_EQ(busy.texts(), (std::vector<std::string>{"Saving Config", "Loading..."}));
        EXPECT_EQ(read_persistent_config(exe.config_path().string()).mame_options.selected_box,
                  "wtv2sony");
        EXPECT_EQ(window->mame_options().selected_box_utf8(), "wtv2sony");
        std::filesystem::remove(exe.config_path());
    }
}

TEST_F(Handlers, StartMameBracketsTheSaveAndTheReloadFollows)
{
    // The fixture MAME ends at once when it is started with a box; the busy texts and the save
    // pass all the same.
    BusyRecorder busy(*window);
    window->mame_options().start_mame_clicked();
    EXPECT_TRUE(busy.changes().empty());  // everything was posted
    ASSERT_TRUE(wait_until([&] { return busy.settled_times(2); }));
    EXPECT_EQ(busy.texts(),
              (std::vector<std::string>{"Starting MAME", "Saving Config", "Loading..."}));
    EXPECT_EQ(busy.counts(), (std::vector<int>{1, 2, 1, 0, 1, 0}));
    EXPECT_TRUE(fs::exists(exe.config_path()));
}

TEST_F(Handlers, ACancelledPathChooserChangesNothing)
{
    const auto boxes = window->mame_options().boxes_rows();
    const std::string file = exe.read_config();
    window->paths().choose_mame_path_clicked();
    window->paths().choose_python_path_clicked();
    window->paths().choose_pentrel_path_clicked();
    test::drain_events();
    EXPECT_EQ(exe.read_config(), file);
    EXPECT_EQ(window->paths().mame_path_utf8(), fixture("fake_mame_boxes.sh"));
    EXPECT_EQ(window->mame_options().boxes_rows(), boxes);
    EXPECT_EQ(window->busy_count(), 0);
}

TEST_F(Handlers, TheCloseRequestHidesTheWindowWithoutAStopWhenMameNeverRan)
{
    window->window()->show();
    ASSERT_TRUE(window->window()->isVisible());
    window->window()->close();
    EXPECT_FALSE(window->window()->isVisible());
    EXPECT_EQ(launcher->workers_running(), 0) << "no stop of MAME was started";
}

TEST_F(Handlers, ALinkGoesToTheOpenerAsItsOnlyArgument)
{
    test::TempDir bin;
    const fs::path record = bin.path() / "record";
    const fs::path done = bin.path() / "done";
    test::write_script(bin.path(), "xdg-open",
                       "echo \"$#\" > '" + record.string() +
                           "'\n"
                           "printf '%s' \"$1\" >> '" +
                           record.string() +
                           "'\n"
                           "echo noise; echo more noise >&2; read line\n"
                           "touch '" +
                           done.string() +
                           "'\n"
                           "exit 3\n");
    test::ScopedEnv path("PATH", bin.str());
    const std::string url = "https://example.org/a b?x=1;echo $HOME&y='2'";
    const std::string error = window->error_message_utf8();
    window->paths().link_clicked(QString::fromStdString(url));
    ASSERT_TRUE(wait_until([&] { return fs::exists(done); }));
    EXPECT_EQ(read_file(record), "1\n" + url);
    EXPECT_EQ(window->error_message_utf8(), error);
}

// Whether the process is there, running or not yet reaped.
bool process_exists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

TEST_F(Handlers, AnOpenerThatRunsTheBrowserInTheForegroundHoldsNothingUp)
{
    // It stays until the test lets it go (20 s at the most), as a browser stays until the user
    // closes it.
    test::TempDir bin;
    const fs::path pids = bin.path() / "pids";
    const fs::path ended = bin.path() / "ended";
    const fs::path release = bin.path() / "release";
    test::write_script(bin.path(), "xdg-open",
                       "echo $$ >> '" + pids.string() +
                           "'\n"
                           "n=0; while [ ! -e '" +
                           release.string() +
                           "' ] && [ $n -lt 1000 ]; do\n"
                           "  sleep 0.02; n=$((n + 1))\ndone\n"
                           "echo $$ >> '" +
                           ended.string() + "'\n");
    test::ScopedEnv path("PATH", bin.str());
    auto listed = [](const fs::path& file) {
        std::ifstream in(file);
        std::vector<pid_t> found;
        for (pid_t pid = 0; in >> pid;) found.push_back(pid);
        return found;
    };
    // Each click returns while its opener still runs, and the window takes the next one.
    window->paths().link_clicked("https://example.org/one");
    window->paths().link_clicked("https://example.org/two");
    bool posted_ran = false;
    launcher->post([&](Launcher&) { posted_ran = true; });
    ASSERT_TRUE(wait_until([&] { return posted_ran && listed(pids).size() == 2; }));
    EXPECT_EQ(listed(ended), std::vector<pid_t>{}) << "a click waited for its opener";
    // Ended, the openers are reaped: none stays a zombie.
    std::ofstream(release).put('\n');
    ASSERT_TRUE(wait_until([&] { return listed(ended).size() == 2; }));
    for (const pid_t pid : listed(pids))
        EXPECT_TRUE(wait_until([&] { return !process_exists(pid); })) << "opener " << pid;
}

TEST_F(Handlers, ALinkWithoutAnOpenerDoesNothing)
{
    test::TempDir empty;
    test::ScopedEnv path("PATH", empty.str());
    const std::string error = window->error_message_utf8();
    window->paths().link_clicked("https://example.org/");
    EXPECT_EQ(window->error_message_utf8(), error);
}

TEST_F(Handlers, TheOtherCallbacksGetHandlersOfTheirOwn)
{
    // Stand-ins first: registering the handlers must replace each of them, so none of them
    // may run. (The operations behind these have tests of their own. The choosers' dialogs are cancelled:
    // no dialog is set. "Generate" is not clicked: it would write into the fixture folder.)
    std::vector<std::string> reached;
    auto stand_in = [&reached](const char* name) {
        return [&reached, name] { reached.push_back(name); };
    };
    auto& o = window->mame_options();
    auto& paths = window->paths();
    o.set_choose_bootrom_clicked_handler(stand_in("choose_bootrom_clicked"));
    o.set_choose_approm_clicked_handler(stand_in("choose_approm_clicked"));
    o.set_generate_ssid_clicked_handler(stand_in("generate_ssid_clicked"));
    paths.set_choose_mame_path_clicked_handler(stand_in("choose_mame_path_clicked"));
    paths.set_choose_python_path_clicked_handler(stand_in("choose_python_path_clicked"));
    paths.set_choose_pentrel_path_clicked_handler(stand_in("choose_pentrel_path_clicked"));
    window->about().set_play_sound_clicked_handler(stand_in("play_sound_clicked"));
    window->set_stop_mame_clicked_handler(stand_in("stop_mame_clicked"));
    window->set_key_typed_handler(
        [&reached](const std::string&, bool) { reached.push_back("key_typed"); });
    window->set_close_requested_handler([&reached] {
        reached.push_back("close_requested");
        return CloseResponse::HideWindow;
    });
    register_handlers(*launcher);

    int sound_flag_changes = 0;
    QObject::connect(&window->about(), &UIAbout::sound_playingChanged,
                     [&sound_flag_changes] { ++sound_flag_changes; });
    o.choose_bootrom_clicked();
    o.choose_approm_clicked();
    paths.choose_mame_path_clicked();
    paths.choose_python_path_clicked();
    paths.choose_pentrel_path_clicked();
    window->about().play_sound_clicked();
    window->stop_mame_clicked();
    window->key_typed("a", false);
    window->window()->show();
    window->window()->close();
    EXPECT_EQ(reached, std::vector<std::string>{});
    // Without a sound server the flag rises and falls at once; let the player end.
    EXPECT_TRUE(wait_until([&] { return sound_flag_changes >= 2; }));
    test::drain_events();
}

// A MAME that tells when it is listing, then holds its list back until released.
struct SlowMame {
    explicit SlowMame(const fs::path& dir)
        : listing(dir / "listing"),
          release(dir / "release"),
          done(dir / "done"),
          pid_file(dir / "mame.pid")
    {
        std::ofstream(dir / "list.xml") << test::machine_list_xml({{"wtv1sony", "Sony"}});
        path = test::write_script(dir, "slow_mame",
                                  "echo $$ > '" + pid_file.string() +
                                      "'\n"
                                      "touch '" +
                                      listing.string() +
                                      "'\n"
                                      "while [ ! -e '" +
                                      release.string() +
                                      "' ]; do sleep 0.02; done\n"
                                      "cat '" +
                                      (dir / "list.xml").string() +
                                      "'\n"
                                      "touch '" +
                                      done.string() + "'\n");
    }
    ~SlowMame()
    {
        // Ours to end, should the launcher have left it listing.
        std::ifstream in(pid_file);
        pid_t pid = 0;
        if (in >> pid) kill_if_exists(pid);
    }

    fs::path listing, release, done, pid_file;
    std::string path;
};

TEST(Launcher, RunsUntilTheWindowIsClosedAndReturnsZero)
{
    ExeFolder exe;
    SlowMame mame(exe.path());
    exe.write_config(test::config_toml(mame.path));
    // Closes the launcher's window once its first load is listing.
    QTimer closer;
    bool closed = false;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!fs::exists(mame.listing)) return;
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (w->isVisible()) {
                closed = true;
                closer.stop();
                w->close();
            }
        }
    });
    closer.start(10);
    auto made = Launcher::make(test::test_services(exe.exe_path()));
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Launcher>>(made));
    const auto launcher = std::get<std::shared_ptr<Launcher>>(made);
    EXPECT_EQ(launcher->run(), 0);
    EXPECT_TRUE(closed);
    // The machine list ended with the launcher, and was reaped; the load then ends too, and
    // what it posts is dropped.
    std::ifstream pid_file(mame.pid_file);
    pid_t pid = 0;
    ASSERT_TRUE(pid_file >> pid);
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
    EXPECT_TRUE(test::wait_for_workers(*launcher));
    EXPECT_FALSE(fs::exists(mame.done));
}

// The program's start: the first load asks MAME for its machines while the window is being
// built, before the event loop runs; what it posts meanwhile reaches the window once the loop
// runs, in posting order.
TEST(Launcher, TheFirstLoadListsWhileTheWindowIsMade)
{
    ExeFolder exe;
    SlowMame mame(exe.path());
    exe.write_config(test::config_toml(mame.path));
    // Waits without running the event loop.
    const auto appears = [](const fs::path& file) {
        for (int i = 0; i < 3000 && !fs::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(file);
    };
    auto made = Launcher::make_loading(test::test_services(exe.exe_path()));
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Launcher>>(made));
    const auto launcher = std::get<std::shared_ptr<Launcher>>(made);
    MainWindow& window = launcher->window();
    EXPECT_TRUE(appears(mame.listing)) << "MAME was not asked before the loop ran";
    std::ofstream(mame.release).put('\n');
    ASSERT_TRUE(appears(mame.done));
    for (int i = 0; i < 3000 && launcher->workers_running() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(launcher->workers_running(), 0);
    EXPECT_TRUE(window.mame_options().boxes_rows().empty()) << "nothing runs before the loop";

    BusyRecorder busy(window);
    test::drain_events();
    EXPECT_EQ(busy.texts(), std::vector<std::string>{"Loading..."});
    EXPECT_EQ(busy.counts(), (std::vector<int>{1, 0}));
    EXPECT_EQ(window.paths().mame_path_utf8(), mame.path);
    EXPECT_EQ(window.mame_options().boxes_rows(),
              (std::vector<HintedRow>{{"Sony", "", "wtv1sony"}}));
    EXPECT_EQ(window.mame_options().selected_box_utf8(), "wtv1sony");
    // The box's own choices came after the list: its BootROM list (empty here) says so.
    EXPECT_TRUE(window.mame_unusable());
    EXPECT_EQ(
        window.error_message_utf8(),
        "I asked MAME to list its usable BootROMs and it gave me nothing! Broken MAME executable?");
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Launcher, EndsCleanlyWhileASlowMameIsStillListing)
{
    ExeFolder exe;
    SlowMame mame(exe.path());
    exe.write_config(test::config_toml(mame.path));
    struct stat before {};
    ASSERT_EQ(::stat(exe.config_path().c_str(), &before), 0);
    auto names = names_in(exe.path());
    const auto result = test::run_launcher_child({std::string(test::kLauncherChildVar) + "=app",
                                                  "VX_TEST_EXE_DIR=" + exe.str(),
                                                  "VX_TEST_CLOSE_WHEN=" + mame.listing.string()});
    EXPECT_EQ(result.signal, 0) << result.stderr_text;
    EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
    // Nothing saved at exit: no file beside the configuration, whatever its name, and the
    // configuration is the same file (a save replaces it) with the same bytes.
    names.push_back(mame.listing.filename().string());
    names.push_back(mame.pid_file.filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names_in(exe.path()), names);
    struct stat after {};
    ASSERT_EQ(::stat(exe.config_path().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read_file(exe.config_path()), test::config_toml(mame.path));
}

TEST(Launcher, EndsCleanlyWhenTheLoadPostsAfterTheLoopHasEnded)
{
    ExeFolder exe;
    SlowMame mame(exe.path());
    exe.write_config(test::config_toml(mame.path));
    // The load's machine list ends with the launcher; the load then posts what it has.
    const auto result = test::run_launcher_child(
        {std::string(test::kLauncherChildVar) + "=app", "VX_TEST_EXE_DIR=" + exe.str(),
         "VX_TEST_CLOSE_WHEN=" + mame.listing.string(), "VX_TEST_WAIT_FOR_WORKERS=1"});
    EXPECT_EQ(result.signal, 0) << result.stderr_text;
    EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
}

TEST(Launcher, AWindowThatCannotBeMadeIsReportedWithAFailingStatus)
{
    ExeFolder exe;
    const auto result = test::run_launcher_child(
        {std::string(test::kLauncherChildVar) + "=noapp", "VX_TEST_EXE_DIR=" + exe.str()});
    EXPECT_NE(result.exit_status, 0);
    EXPECT_EQ(result.signal, 0);
    EXPECT_NE(result.stderr_text.find("application object"), std::string::npos)
        << result.stderr_text;
    EXPECT_FALSE(fs::exists(exe.config_path()));
}

}  // namespace
}  // namespace vx
