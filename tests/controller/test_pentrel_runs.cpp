// The Pentrel check and builds through the window, with a fake Pentrel: a shell script that
// /bin/sh runs in the place of Python.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "controller/support/box_window.h"
#include "app/build_files.h"
#include "app/pentrel.h"
#include "unit/wtv/wtv_test_util.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::BusyRecorder;
using test::Bytes;
using test::read_bytes;

// The text the check leaves when Pentrel was found but gave no usable usage line; a path that does
// not exist gets one of its own texts instead.
const std::string kNoInformation =
    "Couldn't get information from Pentrel. Check your paths. Pentrel approm section will be "
    "disabled.";

// Reads the whole file through stream iterators; a file that cannot be opened yields an empty
// string, as the iterators start at end.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets its own TMPDIR folder, a tools folder holding the fake script and its "args"
// record, and a sources folder for chosen files.
class PentrelRuns : public test::BoxWindow {
protected:
    void SetUp() override
    {
        // Before any worker runs: Pentrel's output goes to a folder of the test's own.
        tmpdir.emplace("TMPDIR", tmp.str());
        // The base setup comes after TMPDIR is set, so whatever it starts already sees the test's
        // folder.
        test::BoxWindow::SetUp();
    }

    // A fake Pentrel: "--help" prints `help`; a build records its arguments and runs `build`.
    std::string fake_pentrel(const std::string& help, const std::string& build)
    {
        // The script prints `help` for "--help" and then exits 2, so a check that passes has
        // accepted the usage line despite a non-zero exit. Every other call writes each argument
        // on its own line into tools' "args" file before running `build`, which lets a test read
        // back what the build was given, or see that no build ran.
        return test::write_script(tools.path(), "pentrel.py",
                                  "if [ \"$1\" = --help ]; then\n" + help +
                                      "\nexit 2\nfi\n"
                                      "printf '%s\\n' \"$@\" > '" +
                                      tools.file("args") + "'\n" + build + "\n");
    }

    // Runs the check of these paths as a path chooser does; false on timeout.
    bool check(const std::string& python, const std::string& pentrel)
    {
        // Clearing the error and forcing the flag to true first means the wait below can only end
        // on this check's own result: the flag back at true after its reset means it passed, and
        // any text means it failed.
        window->set_error_message_utf8("");
        window->paths().set_pentrel_usable(true);
        window->paths().set_python_path_utf8(python);
        window->paths().set_pentrel_path_utf8(pentrel);
        // The check posts its work, and draining the events lets that posted reset of the flag run
        // before the wait begins.
        check_pentrel(*launcher);
        test::drain_events();  // the posted check resets the flag
        return test::wait_until([&] {
            return window->paths().pentrel_usable() || !window->error_message_utf8().empty();
        });
    }

    // Loads the boxes with Pentrel configured and waits until it passed its check.
    void load_with_pentrel(const std::string& build, const std::string& box = "wtv1sony")
    {
        // A usage line on standard output is what lets the check pass; `build` becomes the body of
        // every build call.
        pentrel = fake_pentrel("echo 'usage: pentrel.py [-h] source output'", build);
        // /bin/sh stands as Python, so it runs the script as a shell script; the script path is
        // quoted for TOML.
        load(test::fixture_boxes(), "selected_box = \"" + box + "\"\n",
             "python_path = \"/bin/sh\"\npentrel_path = " + test::toml_quote(pentrel) + "\n");
        // A failed ASSERT only returns from this helper, and the calling test then goes on.
        ASSERT_TRUE(test::wait_until([&] { return window->paths().pentrel_usable(); }));
    }

    test::TempDir tmp;
    // Emplaced in SetUp once `tmp` exists; declared after it, so it is destroyed before the folder
    // it names.
    std::optional<test::ScopedEnv> tmpdir;
    test::TempDir tools;
    test::TempDir sources;
    std::string pentrel;
};

TEST_F(PentrelRuns, TheCheckTakesOnlyAUsageLineOnStandardOutput)
{
    load(test::fixture_boxes());
    const std::string missing = tools.file("missing");
    // An empty `pentrel` uses the script just written with that case's `help`; `usable` and `text`
    // are the expected outcome.
    struct Case {
        std::string name;
        std::string python, pentrel;  // pentrel empty: the script of `help`
        std::string help;
        bool usable;
        std::string text;
    } cases[] = {
        {"usage on stdout", "/bin/sh", "", "echo 'usage: pentrel.py [-h]'", true, ""},
        {"only on stderr", "/bin/sh", "", "echo 'usage: pentrel.py' >&2", false, kNoInformation},
        {"not UTF-8", "/bin/sh", "", "printf 'usage: pentrel.py \\377'", false, kNoInformation},
        {"prints nothing", "/bin/sh", "", ":", false, kNoInformation},
        {"not Python", "/bin/echo", "", ":", false, kNoInformation},
        {"cannot start", tools.file("pentrel.py.txt"), "", ":", false, kNoInformation},
        {"Python missing", missing, "", ":", false,
         "The path to Python is broken! Pentrel approm section will be disabled."},
        {"Pentrel missing", "/bin/sh", missing, ":", false,
         "The path to Pentrel is broken! Pentrel approm section will be disabled."},
    };
    // Creates the file the "cannot start" case uses as Python: it exists but is not a program, so
    // it gets the general text, not the broken-path one. The temporary stream closes at the end of
    // the statement.
    std::ofstream(tools.file("pentrel.py.txt")) << "not a program";
    for (const auto& c : cases) {
        // The script is rewritten for each case at the same path, so each check runs that case's
        // `help`.
        const std::string script = fake_pentrel(c.help, "");
        ASSERT_TRUE(check(c.python, c.pentrel.empty() ? script : c.pentrel)) << c.name;
        EXPECT_EQ(window->paths().pentrel_usable(), c.usable) << c.name;
        EXPECT_EQ(window->error_message_utf8(), c.text) << c.name;
    }
}

TEST_F(PentrelRuns, AnEmptyPathMeansNoPentrelAndNoText)
{
    load(test::fixture_boxes());
    for (const auto& [python, script] :
         {std::pair<std::string, std::string>{"/bin/sh", ""}, {"", "/bin/sh"}}) {
        window->set_error_message_utf8("");
        window->paths().set_pentrel_usable(true);
        window->paths().set_python_path_utf8(python);
        window->paths().set_pentrel_path_utf8(script);
        // No wait follows the drain: with one path empty, the result is expected as soon as the
        // posted events have run, with the flag false and no text.
        check_pentrel(*launcher);
        test::drain_events();
        EXPECT_FALSE(window->paths().pentrel_usable());
        EXPECT_EQ(window->error_message_utf8(), "");
    }
    (void)choose_build_file(*launcher);
    EXPECT_EQ(requests.back().filters,
              (std::vector<FileFilter>{{"WebTV Build Image", {"o", "bin", "img"}}}));
}

TEST_F(PentrelRuns, ASourceIsBuiltInstalledAndTheBuiltImageRemoved)
{
    const Bytes image = test::make_image(test::bootrom_image());
    const fs::path built = tools.path() / "built.o";
    test::write_file(built, image);
    // Leaves its image, and fails all the same.
    load_with_pentrel("cp '" + built.string() + "' \"$2\"\nexit 1");

    const fs::path source = sources.path() / "BUILD.O";  // upper case: not an image name
    test::write_file(source, {1, 2, 3});
    // Queued as the file chooser's answer, so the click below picks this source.
    answers.push_back(source.string());
    BusyRecorder busy(*window);
    window->mame_options().choose_bootrom_clicked();
    ASSERT_TRUE(wait_for_brackets(busy, 3));
    // Four settled states in all: the Pentrel run, then the three brackets of the install.
    ASSERT_TRUE(test::wait_until([&] { return busy.settled_times(4); }));
    EXPECT_EQ(busy.texts(),
              (std::vector<std::string>{"Running Pentrel", "Saving BootROM", "Saving Config",
                                        "Loading..."}));
    // Four filters while Pentrel is usable, against the single image filter when it is not.
    EXPECT_EQ(requests.back().filters.size(), 4u);

    const std::string args = read_text(tools.file("args"));
    // The first argument is the source's folder, not the file, and the second is a path inside the
    // test's TMPDIR.
    EXPECT_TRUE(args.starts_with(sources.str() + "\n" + tmp.str() + "/")) << args;
    Bytes expected = image;
    // The installed BootROM is the built image padded with zero bytes up to 0x200000 bytes.
    expected.resize(0x200000, 0);
    EXPECT_EQ(read_bytes(mame.rom("wtv1sony", "bootrom.o").string()), expected);
    EXPECT_TRUE(fs::is_empty(tmp.path()));  // the built image is gone
    EXPECT_TRUE(fs::exists(source));        // the source stays
    EXPECT_EQ(window->mame_options().bootroms_rows().at(0).hint, "7181");
}

TEST_F(PentrelRuns, AnAppROMSourceGoesToTheSelectedBootROMsFlash)
{
    const Bytes image = test::make_image(test::approm_image());
    const fs::path built = tools.path() / "built.o";
    test::write_file(built, image);
    load_with_pentrel("cp '" + built.string() + "' \"$2\"", "wtv1sony");

    BusyRecorder busy(*window);
    // Called directly, without the chooser; the source file need not exist, since the fake build
    // ignores it.
    handle_chosen_approm(*launcher, (sources.path() / "dt.json").string());
    ASSERT_TRUE(test::wait_until([&] { return busy.settled_times(4); }));
    EXPECT_EQ(busy.texts(),
              (std::vector<std::string>{"Running Pentrel", "Saving AppROM", "Saving Config",
                                        "Loading..."}));
    Bytes padded = image;
    padded.resize(0x200000, 0);
    // Padded to 0x200000 bytes and then split, with the first half going to the selected box's
    // bank0_flash0.
    EXPECT_EQ(read_bytes(mame.nvram("wtv1sony", "bank0_flash0").string()),
              test::split_halves(padded).first);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST_F(PentrelRuns, ABuildThatLeavesNoImageIsReportedOnlyForABootROM)
{
    load_with_pentrel("exit 0");
    window->set_error_message_utf8("");

    BusyRecorder busy(*window);
    // A build that exits 0 but writes no image brings only the Pentrel bracket, and for an AppROM
    // there is no error text.
    handle_chosen_approm(*launcher, (sources.path() / "part000.rom").string());
    ASSERT_TRUE(test::wait_until([&] { return busy.settled(); }));
    EXPECT_EQ(busy.texts(), (std::vector<std::string>{"Running Pentrel"}));
    EXPECT_EQ(window->error_message_utf8(), "");

    window->set_busy_text_utf8("");  // only changes are recorded
    busy.clear();
    // The same source as a BootROM is reported, and neither roms nor nvram is created for either
    // kind.
    handle_chosen_bootrom(*launcher, (sources.path() / "part000.rom").string());
    ASSERT_TRUE(test::wait_until([&] { return busy.settled(); }));
    EXPECT_EQ(busy.texts(), (std::vector<std::string>{"Running Pentrel"}));
    EXPECT_EQ(window->error_message_utf8(), "There was a problem running Pentrel.");
    EXPECT_FALSE(fs::exists(mame.path() / "roms"));
    EXPECT_FALSE(fs::exists(mame.path() / "nvram"));
}

TEST_F(PentrelRuns, AnImageNameIsInstalledWithoutPentrel)
{
    const Bytes image = test::make_image(test::bootrom_image());
    load_with_pentrel("exit 0");
    const fs::path source = sources.path() / "build.o";
    test::write_file(source, image);
    BusyRecorder busy(*window);
    // The lower-case .o name is taken as an image: it is installed without a build, and since no
    // "args" file appears, the script never ran.
    handle_chosen_bootrom(*launcher, source.string());
    ASSERT_TRUE(wait_for_brackets(busy, 3));
    EXPECT_EQ(busy.texts(),
              (std::vector<std::string>{"Saving BootROM", "Saving Config", "Loading..."}));
    EXPECT_FALSE(fs::exists(tools.file("args")));
    EXPECT_TRUE(fs::exists(source));
}

}  // namespace
}  // namespace vx
