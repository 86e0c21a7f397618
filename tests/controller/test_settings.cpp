// Saving the settings: all sixteen values from the window, the reload, and a failed write.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "controller/support/controller_support.h"
#include "launch/modem_endpoints.h"
#include "app/settings.h"

namespace vx {
namespace {

using test::BusyRecorder;
using test::ExeFolder;
using test::fixture;
using test::load_and_wait;
using test::toml_quote;
using test::wait_until;

// Each test gets its own ExeFolder, and the launcher is built from services given its exe path, so
// the config read and written is exe.config_path(). exe is declared before app so that it exists
// when app is built, and launcher and window are read from app after that.
class Settings : public ::testing::Test {
protected:
    // Asserting here stops the test body if no launcher could be made.
    void SetUp() override { ASSERT_TRUE(app->launcher); }

    // Sets every saved value of the window to something other than its default.
    void fill_window()
    {
        auto& p = window->paths();
        p.set_mame_path_utf8(fixture("fake_mame_boxes.sh"));
        p.set_python_path_utf8("/usr/bin/python-x");
        // A path with a space and double quotes checks that the writer escapes them in the TOML
        // file.
        p.set_pentrel_path_utf8("/opt/pentrel \"quoted\".py");
        p.set_last_opened_path_utf8("/home/user/roms");
        auto& o = window->mame_options();
        o.set_selected_box_utf8("wtv1phil");
        o.set_selected_bootrom_utf8("bootrom.o");
        o.set_selected_bitb_endpoint_utf8("/dev/ttyUSB0");
        o.set_verbose_mode(false);
        o.set_windowed_mode(false);
        o.set_low_latency(true);
        o.set_debug_mode(true);
        o.set_skip_info_screen(false);
        o.set_disable_mouse_input(false);
        o.set_console_input(false);
        o.set_disable_sound(true);
        o.set_custom_options_utf8("");
    }

    ExeFolder exe;
    // The optional lets a test destroy the launcher and window with reset.
    std::optional<test::TestLauncher> app{std::in_place, test::test_services(exe.exe_path())};
    Launcher* launcher = app->launcher.get();
    MainWindow* window = app->window;
};

TEST_F(Settings, WritesAllSixteenValuesAsTheWindowShowsThemWhenTheWriteRuns)
{
    BusyRecorder busy(*window);
    // This value is set before the call but must not reach the file, because fill_window replaces
    // it with an empty string before the write runs.
    window->mame_options().set_custom_options_utf8("at the call");
    save_config(*launcher, false);
    fill_window();  // before the posted write runs: these are the values written
    ASSERT_TRUE(wait_until([&] { return busy.settled(); }));

    PersistentConfig expected;
    expected.paths = {fixture("fake_mame_boxes.sh"), "/usr/bin/python-x",
                      "/opt/pentrel \"quoted\".py", "/home/user/roms"};
    auto& o = expected.mame_options;
    o.selected_box = "wtv1phil";
    o.selected_bootrom = "bootrom.o";
    o.selected_bitb_endpoint = "/dev/ttyUSB0";
    o.verbose_mode = false;
    o.windowed_mode = false;
    o.low_latency = true;
    o.debug_mode = true;
    o.skip_info_screen = false;
    o.disable_mouse_input = false;
    o.console_input = false;
    o.disable_sound = true;
    o.custom_options = "";
    // Comparing the parsed file with a full PersistentConfig checks all sixteen values at once:
    // four paths and twelve options.
    EXPECT_EQ(read_persistent_config(exe.config_path().string()), expected);
    // This checks that an empty string is written out explicitly rather than left out of the file.
    EXPECT_NE(exe.read_config().find("custom_options = \"\""), std::string::npos);
    // There is one text and one rise and fall: the write alone, without the load that a reload
    // would add.
    EXPECT_EQ(busy.texts(), std::vector<std::string>{"Saving Config"});
    EXPECT_EQ(busy.counts(), (std::vector<int>{1, 0}));
    // No reload: the window still shows what it showed.
    EXPECT_TRUE(window->mame_options().boxes_rows().empty());
}

TEST_F(Settings, AReloadFollowsTheWriteAndReadsTheFileJustWritten)
{
    fill_window();
    // The box is changed after fill_window, so the reloaded selection shows whether the window's
    // last value was the one saved.
    window->mame_options().set_selected_box_utf8("wtv2sony");
    BusyRecorder busy(*window);
    save_config(*launcher, true);
    // Two settles are expected: the save and the load that follows it each raise and lower the
    // busy count.
    ASSERT_TRUE(wait_until([&] { return busy.settled_times(2); }));
    EXPECT_EQ(busy.texts(), (std::vector<std::string>{"Saving Config", "Loading..."}));
    EXPECT_EQ(busy.counts(), (std::vector<int>{1, 0, 1, 0}));
    auto& o = window->mame_options();
    // The earlier test saw no rows without a reload, so these rows come from the reload.
    EXPECT_EQ(o.boxes_rows().size(), 3u);
    EXPECT_EQ(o.selected_box_utf8(), "wtv2sony");
    EXPECT_EQ(o.selected_bitb_endpoint_utf8(), "/dev/ttyUSB0");
    EXPECT_TRUE(o.low_latency());
}

TEST_F(Settings, WhatTheLoadFoundReachesTheFileAtTheFirstSave)
{
    test::TempDir bin;
    // A script named python is placed in a temporary directory that is on PATH only during the
    // load. The save is expected to store that script's full path.
    test::write_script(bin.path(), "python", "exit 0\n");
    // The file names wtv7none, yet wtv1sony is expected in the save, so the box the load chose,
    // not the file's value, reaches the first save.
    exe.write_config(
        test::config_toml(fixture("fake_mame_boxes.sh"), "selected_box = \"wtv7none\"\n"));
    {
        test::ScopedEnv path("PATH", bin.str());
        ASSERT_TRUE(load_and_wait(*launcher));
    }
    BusyRecorder busy(*window);
    save_config(*launcher, false);
    ASSERT_TRUE(wait_until([&] { return busy.settled(); }));
    const auto saved = read_persistent_config(exe.config_path().string());
    EXPECT_EQ(saved.paths.python_path, (bin.path() / "python").string());
    EXPECT_EQ(saved.mame_options.selected_box, "wtv1sony");
    EXPECT_EQ(saved.mame_options.selected_bitb_endpoint, public_dovrail_endpoint());
    EXPECT_EQ(saved.mame_options.custom_options, "");
}

// Regular files cannot grow while this is in force, whoever runs the test (root included).
class NoFileWrites {
public:
    // The constructor saves the old limit and SIGXFSZ handler, then ignores SIGXFSZ so that
    // growing a file past the limit fails with an error instead of ending the process.
    NoFileWrites()
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit none = old_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft limit back.
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    // The limit is restored before the handler, so no SIGXFSZ can arrive under the default handler
    // while writes are still limited.
    ~NoFileWrites()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    sighandler_t old_handler_{};
};

TEST_F(Settings, AFailedWriteFollowedByTheReloadShowsTheUnchangedFile)
{
    const std::string file =
        test::config_toml(fixture("fake_mame_boxes.sh"),
                          "custom_options = \"-from-file\"\nselected_box = \"wtv1phil\"\n");
    // The file is written before the limit takes effect, so this write succeeds.
    exe.write_config(file);
    ASSERT_TRUE(load_and_wait(*launcher));
    window->mame_options().set_custom_options_utf8("-changed");
    window->mame_options().set_selected_box_utf8("wtv2sony");
    {
        // The limit covers only the save and the reload. It is lifted at the closing brace so the
        // file can be read back.
        NoFileWrites no_writes;
        BusyRecorder busy(*window);
        save_config(*launcher, true);
        ASSERT_TRUE(wait_until([&] { return busy.settled_times(2); }));
    }
    // The failed save left the file byte for byte as it was written.
    EXPECT_EQ(exe.read_config(), file);
    // The reload replaced the window's changed values with the file's.
    EXPECT_EQ(window->mame_options().custom_options_utf8(), "-from-file");
    EXPECT_EQ(window->mame_options().selected_box_utf8(), "wtv1phil");
    // No temporary file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(exe.path()))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(Settings, NothingIsWrittenForAWindowThatIsGone)
{
    // The save is posted, then the window is destroyed before it can run. The other launcher's
    // marker closure is taken as the sign that the queued save has had its turn.
    save_config(*launcher, true);
    app.reset();
    test::TestLauncher other;
    ASSERT_TRUE(other.launcher);
    bool marker = false;
    other.launcher->post([&](Launcher&) { marker = true; });
    ASSERT_TRUE(wait_until([&] { return marker; }));
    EXPECT_FALSE(std::filesystem::exists(exe.config_path()));
}

}  // namespace
}  // namespace vx
