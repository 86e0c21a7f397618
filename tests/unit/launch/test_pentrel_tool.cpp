// The Pentrel tool's check and build, with a fake Pentrel: a shell script that /bin/sh runs in
// the place of Python.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "launch/pentrel_tool.h"
#include "support/fake_mame.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Passed as the interpreter path, so each script written below is run by the shell.
const std::string kSh = "/bin/sh";

std::string read_text(const fs::path& path)
{
    // Binary mode keeps the bytes untranslated. A file that does not exist reads as an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PentrelTool, PathsAreCheckedPythonFirst)
{
    test::TempDir dir;
    const std::string script = test::write_script(dir.path(), "pentrel.py", "exit 0\n");
    const std::string missing = dir.file("missing");
    // The expected results show the order of the checks. Either path empty gives unset, even when
    // the other path is missing. A missing Python outranks a missing Pentrel script. Only two
    // existing paths are checkable.
    struct Case {
        std::string python, pentrel;
        PentrelPaths result;
    } cases[] = {
        {"", "", PentrelPaths::unset},
        {kSh, "", PentrelPaths::unset},
        {"", script, PentrelPaths::unset},
        {missing, "", PentrelPaths::unset},
        {missing, missing, PentrelPaths::python_missing},
        {kSh, missing, PentrelPaths::pentrel_missing},
        {kSh, script, PentrelPaths::checkable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify_pentrel_paths(c.python, c.pentrel), c.result)
            << c.python << " " << c.pentrel;
    // Only the two missing states carry a warning text; unset and checkable give none.
    EXPECT_EQ(pentrel_paths_text(PentrelPaths::python_missing),
              "The path to Python is broken! Pentrel approm section will be disabled.");
    EXPECT_EQ(pentrel_paths_text(PentrelPaths::pentrel_missing),
              "The path to Pentrel is broken! Pentrel approm section will be disabled.");
    EXPECT_EQ(pentrel_paths_text(PentrelPaths::unset), std::nullopt);
    EXPECT_EQ(pentrel_paths_text(PentrelPaths::checkable), std::nullopt);
}

TEST(PentrelTool, HelpOutputIsPentrelsWhenItsUsageLineMatches)
{
    // A match needs "usage: pentrel", any one character, then "py", anywhere in the output and
    // case-sensitively. That one character may be a two-byte UTF-8 character or a newline, but
    // output that is not valid UTF-8 never matches.
    struct Case {
        std::string output;
        bool pentrel;
    } cases[] = {
        {"usage: pentrel.py [-h] source output\n", true},
        {"Some banner\nusage: pentrel.py\n", true},
        {"usage: pentrel_py", true},         // the dot stands for any character
        {"usage: pentrel\xc3\xa9py", true},  // also one of two bytes
        {"usage: pentrel\npy", true},
        {"Usage: pentrel.py", false},  // case-sensitive
        {"usage: pentrel.p", false},
        {"usage: pentrel..py", false},
        {"usage: pentrel", false},
        {"", false},
        {"usage: pentrel.py\xff", false},  // not UTF-8
        {"usage: pentrelXpy \xc3", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_pentrel_help(c.output), c.pentrel) << c.output;
}

TEST(PentrelTool, TheCheckGivesStandardOutputOnlyWhateverTheExitStatus)
{
    ProcessSpawner spawner;
    test::TempDir dir;
    const std::string args = dir.file("args");
    // The script writes its arguments joined by "|" to the args file, prints a usage line and
    // exits with 2. The check must still return what went to stdout.
    const std::string on_stdout = test::write_script(
        dir.path(), "stdout.py",
        "printf '%s|' \"$@\" > '" + args + "'\necho 'usage: pentrel.py [-h]'\nexit 2\n");
    auto output = run_pentrel_check(kSh, on_stdout, spawner);
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, "usage: pentrel.py [-h]\n");
    EXPECT_TRUE(is_pentrel_help(*output));
    // The script receives only "--help" after its own path.
    EXPECT_EQ(read_text(args), "--help|");

    const std::string on_stderr =
        test::write_script(dir.path(), "stderr.py", "echo 'usage: pentrel.py' >&2\n");
    output = run_pentrel_check(kSh, on_stderr, spawner);
    ASSERT_TRUE(output);
    // Output that went only to stderr is not captured, yet the check still yields a value: an
    // empty string.
    EXPECT_EQ(*output, "");

    // A Python that is not one: /bin/echo prints its arguments.
    output = run_pentrel_check("/bin/echo", on_stdout, spawner);
    // /bin/echo just prints the script path and "--help", so there is output but it is not
    // Pentrel's help.
    ASSERT_TRUE(output);
    EXPECT_FALSE(is_pentrel_help(*output));

    // A Python that cannot be started.
    const std::string not_runnable = dir.file("python");
    std::ofstream(not_runnable) << "not a program";
    // A Python file that cannot be executed makes the check yield no value at all.
    EXPECT_FALSE(run_pentrel_check(not_runnable, on_stdout, spawner));
}

// dir holds the fake script and its args file, and tmp is where TMPDIR points. The shared spawner
// lets one test end the build from another thread.
class PentrelBuild : public ::testing::Test {
protected:
    // A fake Pentrel that records its arguments and runs `body` with $2 the output path.
    std::string pentrel(const std::string& body)
    {
        // Each argument is written on its own line to the args file before `body` runs.
        return test::write_script(dir.path(), "pentrel.py",
                                  "printf '%s\\n' \"$@\" > '" + args() + "'\n" + body);
    }
    std::string args() const { return dir.file("args"); }

    test::TempDir dir;
    test::TempDir tmp;
    ProcessSpawner spawner;
};

TEST_F(PentrelBuild, AFileAtTheOutputPathIsTheImageEvenAfterAnErrorStatus)
{
    test::ScopedEnv tmpdir("TMPDIR", tmp.str());
    const std::string script = pentrel("echo image > \"$2\"\necho noise; echo more >&2\nexit 1\n");
    // The exit status 1 and the stray stdout and stderr output are ignored; the file written at $2
    // is taken as the image.
    const std::string image = get_pentrel_file("/a/b/part000.rom", kSh, script, spawner);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(read_text(image), "image\n");
    // The temporary folder, 16 letters and digits, ".o".
    const std::string name = fs::path(image).filename().string();
    EXPECT_EQ(fs::path(image).parent_path(), tmp.path());
    // 18 = 16 letters or digits plus ".o".
    ASSERT_EQ(name.size(), 18u);
    EXPECT_TRUE(name.ends_with(".o"));
    for (char c : name.substr(0, 16)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
    // The arguments are the folder of the given file ("/a/b" from "/a/b/part000.rom"), then the
    // image path.
    EXPECT_EQ(read_text(args()), "/a/b\n" + image + "\n");  // after the script itself
}

TEST_F(PentrelBuild, NoImageWhenNothingIsWrittenOrNothingRuns)
{
    test::ScopedEnv tmpdir("TMPDIR", tmp.str());
    EXPECT_EQ(get_pentrel_file("/a/b/dt.json", kSh, pentrel("exit 0\n"), spawner), "");
    EXPECT_EQ(get_pentrel_file("/a/b/dt.json", dir.file("no-python"), pentrel("exit 0\n"), spawner),
              "");
    // Neither failure leaves a file behind in the temporary folder.
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST_F(PentrelBuild, ATemporaryFolderThatIsNotUtf8IsNotUsed)
{
    const fs::path odd = tmp.path() / "\xff";
    fs::create_directory(odd);
    test::ScopedEnv tmpdir("TMPDIR", odd.string());
    EXPECT_EQ(get_pentrel_file("/a/b/dt.json", kSh, pentrel("echo image > \"$2\"\n"), spawner), "");
    // A TMPDIR path that is not valid UTF-8 is refused before the script runs, which is why no
    // args file exists.
    EXPECT_FALSE(fs::exists(args()));  // Pentrel was not run
}

TEST_F(PentrelBuild, ABuildEndedHalfWayLeavesNoImage)
{
    test::ScopedEnv tmpdir("TMPDIR", tmp.str());
    const fs::path started = dir.path() / "started";
    // The script writes part of an image, touches the marker and then sleeps, so the build can
    // only end by being stopped.
    const std::string script =
        pentrel("printf 'half an image' > \"$2\"\ntouch '" + started.string() + "'\nsleep 600\n");
    // The launcher's end, while Pentrel builds.
    std::thread end([&] {
        while (!fs::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // end_all is called only once the marker exists, so the half-written file is already at
        // the output path.
        spawner.end_all();
    });
    EXPECT_EQ(get_pentrel_file("/a/b/part000.rom", kSh, script, spawner), "");
    end.join();
    // The stopped build returns no path and its half-written image is removed.
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
}  // namespace vx
