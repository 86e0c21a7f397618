// Loading the window: the box order, the loaded settings, the modem endpoints, the three texts
// about the MAME executable and the busy bracket, with the real window and fake MAME programs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "controller/support/controller_support.h"
#include "launch/box_list.h"
#include "launch/modem_endpoints.h"
#include "app/populate.h"
#include "app/launcher.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::BusyRecorder;
using test::ExeFolder;
using test::FakeMachine;
using test::fixture;
using test::load_and_wait;
using test::toml_quote;
using test::wait_until;

// The three texts for the MAME path: none set, a path that does not exist, or a run that listed no
// boxes.
const char* const kNoMame =
    "No MAME executable! Please setup the path to your WebTV MAME executable.";
const char* const kNotFound =
    "MAME executable not found! Please setup the correct path to your WebTV MAME executable.";
const char* const kNothing =
    "I asked MAME to list WebTV boxes and it gave me nothing! Broken MAME executable?";

// Collects each row's value in order, so ids can be compared without their names or hints.
std::vector<std::string> values(const std::vector<HintedRow>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.value);
    return out;
}

// The members are built in their declared order, so `exe`, `empty_bin` and `serial_ports` exist
// before `app` calls services(). PATH is only narrowed in SetUp, after `app` has been built.
class Populate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops here if the launcher could not be created, since every test uses it.
        ASSERT_TRUE(app.launcher);
        // No Python along PATH unless a test puts one there.
        path_env = std::make_unique<test::ScopedEnv>("PATH", empty_bin.str());
    }

    // No serial ports unless a test gives some, whatever this machine has.
    LauncherServices services()
    {
        auto s = test::test_services(exe.exe_path());
        // The lambda reads the member each time it is called, so ports a test assigns after
        // construction are still seen by a later load.
        s.serial_ports = [this] { return serial_ports; };
        return s;
    }

    void configure(const std::string& toml) { exe.write_config(toml); }
    void configure_mame(const std::string& mame_path, const std::string& more = "")
    {
        // Writes a config that has this MAME path plus any extra TOML lines.
        configure(test::config_toml(mame_path, more));
    }

    ExeFolder exe;
    test::TempDir empty_bin;
    std::unique_ptr<test::ScopedEnv> path_env;
    std::vector<SerialPort> serial_ports;
    test::TestLauncher app{services()};
    // Raw pointers into `app`, valid only while it lives.
    Launcher* launcher = app.launcher.get();
    MainWindow* window = app.window;
};

TEST_F(Populate, FirstStartWithoutAConfigurationFile)
{
    test::TempDir bin;
    test::write_script(bin.path(), "python3", "exit 0\n");
    // A python3 placed after the empty folder on PATH is found, and the load stores its full path.
    test::ScopedEnv path("PATH", empty_bin.str() + ":" + bin.str());
    auto& ui = window->mame_options();
    BusyRecorder busy(*window);
    ASSERT_TRUE(load_and_wait(*launcher));

    EXPECT_EQ(busy.texts(), std::vector<std::string>{"Loading..."});
    // The busy count goes up to 1 and back to 0, one bracket for the load.
    EXPECT_EQ(busy.counts(), (std::vector<int>{1, 0}));
    EXPECT_TRUE(ui.verbose_mode());
    EXPECT_TRUE(ui.windowed_mode());
    EXPECT_FALSE(ui.low_latency());
    EXPECT_FALSE(ui.debug_mode());
    EXPECT_TRUE(ui.skip_info_screen());
    EXPECT_TRUE(ui.disable_mouse_input());
    EXPECT_TRUE(ui.console_input());
    EXPECT_FALSE(ui.disable_sound());
    EXPECT_EQ(ui.custom_options_utf8(), "");
    // The default endpoint is the public server at port 1122.
    EXPECT_EQ(ui.selected_bitb_endpoint_utf8(), std::string(kPublicDovrailServer) + ":1122");
    EXPECT_EQ(ui.bitb_endpoints_rows(), modem_endpoint_rows({}));
    EXPECT_EQ(window->paths().python_path_utf8(), (bin.path() / "python3").string());
    EXPECT_EQ(window->paths().mame_path_utf8(), "");
    EXPECT_EQ(window->error_message_utf8(), kNoMame);
    EXPECT_TRUE(window->mame_unusable());
    EXPECT_TRUE(ui.boxes_rows().empty());
    EXPECT_FALSE(fs::exists(exe.config_path()));  // nothing is saved by a load
}

TEST_F(Populate, SerialPortsFollowTheDialUpServers)
{
    const std::vector<SerialPort> ports = {{"/dev/ttyUSB0", "USB"}, {"/dev/rfcomm0", "Bluetooth"}};
    serial_ports = ports;
    ASSERT_TRUE(load_and_wait(*launcher));
    const auto rows = window->mame_options().bitb_endpoints_rows();
    EXPECT_EQ(values(rows),
              (std::vector<std::string>{public_dovrail_endpoint(), kLocalDovrailEndpoint,
                                        "/dev/ttyUSB0", "/dev/rfcomm0"}));
    EXPECT_EQ(rows, modem_endpoint_rows(ports));
}

TEST_F(Populate, StoredValuesAreShownAsStored)
{
    test::TempDir bin;
    test::write_script(bin.path(), "python", "exit 0\n");
    // A Python is on PATH, yet the stored one is shown unchanged.
    test::ScopedEnv path("PATH", bin.str());
    configure(
        "[paths]\nmame_path = \"./missing/mame\"\npython_path = \"/no/such/python\"\n"
        "pentrel_path = \"/opt/pentrel.py\"\nlast_opened_path = \"/home/x\"\n\n"
        "[mame_options]\nselected_bitb_endpoint = \"\"\nverbose_mode = false\n"
        "windowed_mode = false\nlow_latency = true\ndebug_mode = true\nskip_info_screen = false\n"
        "disable_mouse_input = false\nconsole_input = false\ndisable_sound = true\n"
        "custom_options = \"-nothrottle\"\n");
    ASSERT_TRUE(load_and_wait(*launcher));
    auto& ui = window->mame_options();
    EXPECT_EQ(window->paths().mame_path_utf8(), "./missing/mame");  // not resolved
    EXPECT_EQ(window->paths().python_path_utf8(), "/no/such/python");
    EXPECT_EQ(window->paths().pentrel_path_utf8(), "/opt/pentrel.py");
    EXPECT_EQ(window->paths().last_opened_path_utf8(), "/home/x");
    EXPECT_EQ(ui.selected_bitb_endpoint_utf8(), "");
    EXPECT_FALSE(ui.verbose_mode());
    EXPECT_FALSE(ui.windowed_mode());
    EXPECT_TRUE(ui.low_latency());
    EXPECT_TRUE(ui.debug_mode());
    EXPECT_FALSE(ui.skip_info_screen());
    EXPECT_FALSE(ui.disable_mouse_input());
    EXPECT_FALSE(ui.console_input());
    EXPECT_TRUE(ui.disable_sound());
    EXPECT_EQ(ui.custom_options_utf8(), "-nothrottle");
    // Resolved against the executable's folder, where nothing lies.
    EXPECT_EQ(window->error_message_utf8(), kNotFound);
}

TEST_F(Populate, BoxesOfTheMachineListInTheirOrder)
{
    configure_mame(fixture("fake_mame_boxes.sh"));
    // An earlier error is set, so the test shows that a load with boxes replaces it.
    window->set_error_message_utf8("an earlier error");
    BusyRecorder busy(*window);
    ASSERT_TRUE(load_and_wait(*launcher));
    auto& ui = window->mame_options();
    EXPECT_EQ(ui.boxes_rows(),
              (std::vector<HintedRow>{{"WebTV Classic (Sony)", "", "wtv1sony"},
                                      {"WebTV Classic (Philips)", "", "wtv1phil"},
                                      {"WebTV Plus (Sony)", "", "wtv2sony"}}));
    // With no box configured, the first listed box is selected.
    EXPECT_EQ(ui.selected_box_utf8(), "wtv1sony");
    EXPECT_EQ(busy.texts(), std::vector<std::string>{"Loading..."});
    EXPECT_EQ(busy.counts(), (std::vector<int>{1, 0}));
    // What the window says from here on is about the box's own files.
    for (const char* text : {kNoMame, kNotFound, kNothing})
        EXPECT_NE(window->error_message_utf8(), text);
}

TEST_F(Populate, AConfiguredBoxThatIsNotListedGivesTheFirstAndIsNotWrittenBack)
{
    configure_mame(fixture("fake_mame_boxes.sh"), "selected_box = \"wtv9sony\"\n");
    const std::string before = exe.read_config();
    ASSERT_TRUE(load_and_wait(*launcher));
    EXPECT_EQ(window->mame_options().selected_box_utf8(), "wtv1sony");
    // The fallback to the first box is not saved; the config text is unchanged.
    EXPECT_EQ(exe.read_config(), before);

    // A configured box that is in the list is kept.
    configure_mame(fixture("fake_mame_boxes.sh"), "selected_box = \"wtv2sony\"\n");
    ASSERT_TRUE(load_and_wait(*launcher));
    EXPECT_EQ(window->mame_options().selected_box_utf8(), "wtv2sony");
}

TEST_F(Populate, AnUnrunnableMachineIsLeftOut)
{
    // Only the entry whose last field is exactly lower-case "no" is dropped; "No" and an empty
    // field keep their machines, so the match is case-sensitive.
    const std::string mame =
        test::write_fake_mame(exe.path(),
                              test::machine_list_xml({{"wtv1sony", "Sony", true, "no"},
                                                      {"wtv1phil", "Philips", true, "No"},
                                                      {"wtv2sony", "Plus", true, ""}}));
    configure_mame(mame);
    ASSERT_TRUE(load_and_wait(*launcher));
    EXPECT_EQ(values(window->mame_options().boxes_rows()),
              (std::vector<std::string>{"wtv1phil", "wtv2sony"}));
}

TEST_F(Populate, TheExampleOrderReachesTheWindow)
{
    const std::string mame = test::write_fake_mame(exe.path(),
                                                   test::machine_list_xml({{"wtv1sony", "a"},
                                                                           {"wtv10abc", "b"},
                                                                           {"wtv1phil", "c"},
                                                                           {"wtv1dev", "d"},
                                                                           {"wtv1pal", "e"},
                                                                           {"wtv2sony", "f"},
                                                                           {"wtv1", "g"}}));
    configure_mame(mame);
    ASSERT_TRUE(load_and_wait(*launcher));
    // Only wtv1 moves, to the front; the rest keep the list's order, with wtv10abc still between
    // wtv1sony and wtv1phil, so this is no alphabetical sort.
    EXPECT_EQ(values(window->mame_options().boxes_rows()),
              (std::vector<std::string>{"wtv1", "wtv1sony", "wtv10abc", "wtv1phil", "wtv1dev",
                                        "wtv1pal", "wtv2sony"}));
}

TEST_F(Populate, TheThreeTextsAboutTheMameExecutable)
{
    const fs::path folder = exe.path() / "a-folder";
    fs::create_directory(folder);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", kNoMame},
        {(exe.path() / "no-such-mame").string(), kNotFound},
        {folder.string(), kNothing},
        {fixture("fake_mame_silent.sh"), kNothing},
        {fixture("fake_mame_garbage.sh"), kNothing},
    };
    // A folder, a silent script and garbage output all count as a run that listed nothing.
    for (const auto& [mame, text] : cases) {
        SCOPED_TRACE(mame);
        configure_mame(mame);
        ASSERT_TRUE(load_and_wait(*launcher));
        EXPECT_EQ(window->error_message_utf8(), text);
        EXPECT_TRUE(window->mame_unusable());
        // The path-only function agrees with the loaded window in every case.
        EXPECT_EQ(mame_path_error_text(mame), text);
    }
}

TEST_F(Populate, AListPrintedBeforeAFailingExitCounts)
{
    // A list printed before a failing exit is still taken, and the error is then not kNothing.
    configure_mame(fixture("fake_mame_fails_after_list.sh"));
    ASSERT_TRUE(load_and_wait(*launcher));
    EXPECT_EQ(values(window->mame_options().boxes_rows()), std::vector<std::string>{"wtv1sony"});
    EXPECT_NE(window->error_message_utf8(), kNothing);
}

TEST_F(Populate, ARunWithoutBoxesAfterOneWithBoxesKeepsTheBoxesAndEmptiesTheBoxLists)
{
    configure_mame(fixture("fake_mame_boxes.sh"));
    ASSERT_TRUE(load_and_wait(*launcher));
    auto& ui = window->mame_options();
    // Made-up rows are filled in so the next load has lists it must empty.
    ui.set_bootroms_rows({{"hint", "", "bootrom.o"}});
    ui.set_approms_rows({{"hint", "", "approm.o"}});
    ui.set_ssids_rows({{"hint", "", "0123456789abcdef"}});

    // After a run with no boxes, the earlier boxes and selection stay, the three lists are
    // emptied, and the window is marked unusable.
    configure_mame(fixture("fake_mame_silent.sh"));
    ASSERT_TRUE(load_and_wait(*launcher));
    EXPECT_EQ(ui.boxes_rows().size(), 3u);
    EXPECT_EQ(ui.selected_box_utf8(), "wtv1sony");
    EXPECT_TRUE(ui.bootroms_rows().empty());
    EXPECT_TRUE(ui.approms_rows().empty());
    EXPECT_TRUE(ui.ssids_rows().empty());
    EXPECT_TRUE(window->mame_unusable());
    EXPECT_EQ(window->error_message_utf8(), kNothing);
}

TEST_F(Populate, TwoOverlappingRunsKeepTheOverlayUntilBothHaveEnded)
{
    // A MAME that holds its list back until released, counting the runs that started.
    const fs::path release = exe.path() / "release";
    const std::string xml = test::machine_list_xml({{"wtv1sony", "Sony"}, {"wtv2sony", "Plus"}});
    {
        // The list is written in its own scope, so the file is closed before any run can cat it.
        std::ofstream(exe.path() / "list.xml") << xml;
    }
    // Each run appends one "started" line, polls every 0.02 s until the release file exists, then
    // prints the list.
    const std::string mame =
        test::write_script(exe.path(), "slow_mame",
                           "echo started >> '" + (exe.path() / "runs").string() +
                               "'\n"
                               "while [ ! -e '" +
                               release.string() +
                               "' ]; do sleep 0.02; done\n"
                               "cat '" +
                               (exe.path() / "list.xml").string() + "'\n");
    configure_mame(mame, "custom_options = \"first\"\n");
    BusyRecorder busy(*window);
    start_config_populator(*launcher);
    // Counts the "started" lines, that is, the runs begun so far.
    auto runs_started = [&] {
        std::ifstream in(exe.path() / "runs");
        std::string line;
        int n = 0;
        while (std::getline(in, line)) ++n;
        return n;
    };
    // Waiting for the first run to begin before the config is rewritten ensures it read "first".
    ASSERT_TRUE(wait_until([&] { return runs_started() == 1; }));
    configure_mame(mame, "custom_options = \"second\"\n");
    start_config_populator(*launcher);
    // Both runs are held, so the busy count stands at 2.
    ASSERT_TRUE(wait_until([&] { return runs_started() == 2 && window->busy_count() == 2; }));
    EXPECT_EQ(window->busy_text_utf8(), "Loading...");
    // Creating the release file lets both held runs finish.
    std::ofstream(release).put('\n');
    ASSERT_TRUE(wait_until([&] { return busy.settled(); }));

    // The count climbs from 1 to 2, then falls to 1 and 0, so the overlay stays until the second
    // run ends.
    EXPECT_EQ(busy.counts(), (std::vector<int>{1, 2, 1, 0}));
    // Each run shows what it read when it started; the one whose closures ran last wins.
    const std::string shown = window->mame_options().custom_options_utf8();
    EXPECT_TRUE(shown == "first" || shown == "second") << shown;
    EXPECT_EQ(window->mame_options().boxes_rows().size(), 2u);
}

}  // namespace
}  // namespace vx
