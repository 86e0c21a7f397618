// The launcher's end while programs it started hang: a machine list that never ends (at start-up,
// or under a box save) and a Pentrel check or build that never ends. The launcher runs as a
// process of its own; whatever it leaves running comes back to the test, which fails on it.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "controller/support/controller_support.h"
#include "controller/support/launcher_child.h"
#include "support/x_server.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::fixture;

struct HungCase {
    const char* name;
    const char* mame;          // a fixture, linked into the MAME folder
    std::string path_lines;    // more of the configuration's [paths]
    std::vector<std::string> env;
};

void PrintTo(const HungCase& c, std::ostream* out) { *out << c.name; }

class HungPrograms : public ::testing::TestWithParam<HungCase> {
protected:
    void SetUp() override
    {
        fs::create_directory(work.path() / "mame");
        fs::create_directory(work.path() / "tmp");
        fs::create_directory(work.path() / "sources");
        // Linked, not run from the fixtures' folder: a save writes beside the MAME program.
        mame = work.path() / "mame" / "mame";
        fs::create_symlink(fixture(GetParam().mame), mame);
        std::ofstream(work.path() / "sources" / "part000.rom") << "source";
        std::ofstream(work.path() / "sources" / "build.o") << "image";
    }

    test::ExeFolder exe;
    test::TempDir work;
    fs::path mame;
    test::Leftovers leftovers;
};

TEST_P(HungPrograms, TheLauncherEndsAndLeavesNothingRunning)
{
    const HungCase& c = GetParam();
    exe.write_config("[paths]\nmame_path = " + test::toml_quote(mame.string()) + "\n" +
                     c.path_lines + "\n[mame_options]\nselected_box = \"wtv1sony\"\n");
    const fs::path hanging = work.path() / "hanging";
    std::vector<std::string> env = {std::string(test::kLauncherChildVar) + "=app",
                                    "VX_TEST_EXE_DIR=" + exe.str(),
                                    "VX_FAKE_HANGING=" + hanging.string(),
                                    "VX_TEST_CLOSE_WHEN=" + hanging.string(),
                                    "TMPDIR=" + (work.path() / "tmp").string()};
    for (const std::string& e : c.env) {
        // "work/..." names a file in the work folder.
        const auto equals = e.find('=');
        const std::string value = e.substr(equals + 1);
        if (value.starts_with("work/"))
            env.push_back(e.substr(0, equals + 1) + (work.path() / value.substr(5)).string());
        else
            env.push_back(e);
    }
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

const std::string kPentrelPaths =
    "python_path = \"/bin/sh\"\npentrel_path = " + test::toml_quote(fixture("fake_pentrel_hangs.sh")) + "\n";

INSTANTIATE_TEST_SUITE_P(
    Exit, HungPrograms,
    ::testing::Values(
        HungCase{"MachineListAtStartUp", "fake_mame_listing_hangs.sh", "", {}},
        // A box save lists the machines first; the list hangs only then.
        HungCase{"MachineListOfAnSSIDSave", "fake_mame_listing_hangs.sh", "",
                 {"VX_FAKE_LISTS_FIRST=work/listed", "VX_TEST_CLICK=generate_button",
                  "VX_TEST_CLICK_ONCE_LOADED=1"}},
        // "Start MAME" waits for the save of an edited SSID, which lists the machines first.
        HungCase{"MachineListOfAnEditedSSIDSaveAtStart", "fake_mame_listing_hangs.sh", "",
                 {"VX_FAKE_LISTS_FIRST=work/listed", "VX_TEST_CLICK=start_mame_button",
                  "VX_TEST_CLICK_ONCE_LOADED=1", "VX_TEST_EDIT_SSID=7112345610b00265"}},
        HungCase{"MachineListOfABootROMSave", "fake_mame_listing_hangs.sh", "",
                 {"VX_FAKE_LISTS_FIRST=work/listed", "VX_TEST_CLICK=bootrom_choose_button",
                  "VX_TEST_CLICK_ONCE_LOADED=1", "VX_TEST_CHOOSE=work/sources/build.o"}},
        HungCase{"PentrelCheck", "fake_mame_boxes.sh", kPentrelPaths, {}},
        HungCase{"PentrelBuild", "fake_mame_boxes.sh", kPentrelPaths,
                 {"VX_FAKE_HELP_ANSWERS=1", "VX_TEST_CLICK=bootrom_choose_button",
                  "VX_TEST_CLICK_ONCE_PENTREL_USABLE=1",
                  "VX_TEST_CHOOSE=work/sources/part000.rom"}}),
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
        if (ended || !fs::exists(hanging))
            return;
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

}  // namespace
}  // namespace vx
