// The launcher started from a terminal, a real pseudo-terminal that is its controlling terminal,
// with a MAME that reads that terminal and starts programs of its own: the emulator of a wrapper
// that does not exec, one that lost its parent, and one in a session of its own. MAME runs in
// the terminal's foreground, and every way the run ends, ends all of it.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controller/support/controller_support.h"
#include "controller/support/launcher_child.h"
#include "support/proc_status.h"
#include "support/pseudo_terminal.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

using test::process_running;
using test::process_state;
using test::read_file;
using test::read_pid;

// The ways the run is ended; each test case uses one, and stop is the only one that has its own
// ending stage.
enum class Ending {
    stop,       // the stop button, then the window closes
    control_c,  // Ctrl+C on the terminal
    hang_up,    // the terminal window closes
};

struct TerminalCase {
    const char* name;
    Ending ending;
};

// Lets gtest print a case by its name.
void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

class FromATerminal : public ::testing::TestWithParam<TerminalCase> {
protected:
    void SetUp() override
    {
        fs::create_directory(work.path() / "mame");
        fs::create_directory(ids);
        mame = work.path() / "mame" / "mame";
        // The config's mame_path is this link, so MAME runs from the work folder and not from the
        // fixtures.
        fs::create_symlink(test::fixture("fake_mame_terminal.sh"), mame);
        exe.write_config("[paths]\nmame_path = " + test::toml_quote(mame.string()) +
                         "\n[mame_options]\nselected_box = \"wtv1sony\"\n");
        ASSERT_TRUE(terminal.ok());
    }

    // The id that the fake MAME wrote for a program into the ids folder, named by
    // VX_FAKE_TERMINAL; the test treats a value that is not positive as not started yet.
    pid_t id(const char* name) const { return read_pid(ids / name); }

    test::ExeFolder exe;
    test::TempDir work;
    fs::path mame;
    fs::path ids = work.path() / "ids";
    test::PseudoTerminal terminal;
    test::Leftovers leftovers;
};

TEST_P(FromATerminal, MAMEReadsTheTerminalAndItsEndEndsEverythingItStarted)
{
    const TerminalCase& c = GetParam();
    const char* programs[] = {"mame", "emulator", "orphan", "own_session"};
    const std::vector<std::string> env = {std::string(test::kLauncherChildVar) + "=app",
                                          "VX_TEST_EXE_DIR=" + exe.str(),
                                          "VX_FAKE_TERMINAL=" + ids.string(),
                                          "VX_TEST_CLICK=start_mame_button",
                                          "VX_TEST_CLICK_ONCE_LOADED=1",
                                          "VX_TEST_STOP_WHEN=" + (work.path() / "stop").string(),
                                          "VX_TEST_CLOSE_WHEN=" + (work.path() / "close").string()};
    // The order of these stages matters: the checks after the run compare the stage reached with
    // ASSERT_GE to tell how far the run got.
    enum { starting, reading, ending, ended } stage = starting;
    bool in_foreground = false;
    // Taken on every poll while reading, so the failure message shows MAME's last state, for
    // example whether it sat waiting on the terminal.
    char mame_state = 0;  // while it should be reading
    bool stopped_before_the_close = false;
    const auto result = test::run_launcher_child(
        env, 60,
        [&](pid_t) {
            switch (stage) {
            case starting:
                // Nothing is typed until all four programs have written their ids.
                for (const char* program : programs)
                    if (id(program) <= 0) return;
                // MAME's process group must be the one the terminal sends its signals and input
                // to.
                in_foreground = ::getpgid(id("mame")) == terminal.foreground_group();
                terminal.type("typed line\n");
                stage = reading;
                return;
            case reading:
                mame_state = process_state(id("mame"));
                // The fake MAME makes this file once it has read the typed line.
                if (!fs::exists(ids / "typed")) return;
                stage = ending;
                switch (c.ending) {
                case Ending::stop:
                    std::ofstream(work.path() / "stop").put('\n');
                    break;
                case Ending::control_c:
                    // The terminal's interrupt character, which goes to the foreground group; no
                    // close file follows, so the ending stage is skipped.
                    terminal.type("\x03");
                    stage = ended;
                    break;
                case Ending::hang_up:
                    terminal.hang_up();
                    stage = ended;
                    break;
                }
                return;
            case ending:
                // The launcher runs on while everything of MAME ends.
                for (const char* program : programs)
                    if (process_running(id(program))) return;
                // Set only once every program has ended and before the close, so the Stop case
                // proves that the stop alone ended all of MAME.
                stopped_before_the_close = true;
                std::ofstream(work.path() / "close").put('\n');
                stage = ended;
                return;
            case ended:
                return;
            }
        },
        terminal.device());

    // Each program's id and state, for the failure messages below.
    std::string seen;
    for (const char* program : programs)
        seen += std::string(" ") + program + "=" + std::to_string(id(program)) + "(" +
            process_state(id(program)) + ")";
    ASSERT_GE(stage, reading) << "MAME did not start:" << seen << "\n" << result.stderr_text;
    ASSERT_GE(stage, ending) << "MAME never read the terminal (state " << mame_state
                             << "): " << result.stderr_text;
    EXPECT_TRUE(in_foreground) << "MAME is not in the terminal's foreground group";
    EXPECT_EQ(read_file(ids / "typed"), "typed line\n");
    // Only a hang-up may end the launcher by SIGHUP; every other ending needs a clean exit.
    EXPECT_TRUE(result.exit_status == 0 || (c.ending == Ending::hang_up && result.signal == SIGHUP))
        << "status " << result.exit_status << ", signal " << result.signal << ": "
        << result.stderr_text;
    if (c.ending == Ending::stop) {
        EXPECT_TRUE(stopped_before_the_close) << "the stop left some of MAME running";
    }
    if (c.ending == Ending::control_c) {
        EXPECT_EQ(read_file(ids / "interrupted"), "INT\n") << "Ctrl+C did not reach MAME";
    }
    // No process started during the run may outlive it, whatever the ending.
    EXPECT_EQ(leftovers.still_running(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Terminal, FromATerminal,
                         ::testing::Values(TerminalCase{"Stop", Ending::stop},
                                           TerminalCase{"ControlC", Ending::control_c},
                                           TerminalCase{"HungUp", Ending::hang_up}),
                         [](const ::testing::TestParamInfo<TerminalCase>& info) {
                             // Names the instances after the case, for example
                             // Terminal/FromATerminal.MAMEReadsTheTerminalAndItsEndEndsEverythingItStarted/HungUp.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vx
