#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "support/stdin_data.h"
#include "support/temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

class Process : public ::testing::Test {
protected:
    test::TempDir temp_;

    std::string file(const std::string& name, const std::string& text, mode_t mode) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }
    std::string script(const std::string& name, const std::string& body) {
        return file(name, "#!/bin/sh\n" + body + "\n", 0755);
    }

    const fs::path dir_ = temp_.path();
};

struct Outcome {
    std::string out, err;
    int status = -1;
};

SpawnOptions command(std::string program, std::vector<std::string> arguments = {}) {
    SpawnOptions options;
    options.program = std::move(program);
    options.arguments = std::move(arguments);
    return options;
}

// Starts the program with both streams piped, reads them and reaps it.
Outcome run(SpawnOptions options) {
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    auto child = spawn_process(options);
    EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().message);
    Outcome r;
    if (!child) return r;
    EXPECT_TRUE(drain_pipes(
        *child, [&](std::string_view s) { r.out += s; }, [&](std::string_view s) { r.err += s; }));
    auto status = wait_process(child->pid);
    EXPECT_TRUE(status.ok());
    if (status) r.status = *status;
    return r;
}

TEST_F(Process, PassesArgumentsOneByOneWithoutAShell) {
    const auto echo = script("args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done");
    const Outcome r = run(command(echo, {"two words", "\"quoted\"", "$HOME", "'single'", "*", "; ls", ""}));
    EXPECT_EQ(r.out, "[two words]\n[\"quoted\"]\n[$HOME]\n['single']\n[*]\n[; ls]\n[]\n");
    EXPECT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

TEST_F(Process, ReportsTheExitStatusAndBothStreams) {
    const Outcome r = run(command(script("fail", "echo out; echo err >&2; exit 3")));
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 3);
}

TEST_F(Process, RunsInTheGivenWorkingFolder) {
    fs::create_directory(dir_ / "work");
    SpawnOptions options = command(script("pwd", "pwd -P"));
    options.working_dir = (dir_ / "work").string();
    EXPECT_EQ(run(options).out, fs::canonical(dir_ / "work").string() + "\n");

    options.working_dir = (dir_ / "no-such-folder").string();
    EXPECT_FALSE(spawn_process(options).ok());
}

TEST_F(Process, StandardInputIsTheNullDeviceUnlessInherited) {
    // The launcher's own standard input holds data, which only an inheriting child reads.
    test::StdinWithData input("typed ahead\n");
    EXPECT_EQ(run(command("cat")).out, "");
    SpawnOptions inherit = command("cat");
    inherit.stdin_mode = StdinMode::inherit;
    EXPECT_EQ(run(inherit).out, "typed ahead\n");
}

TEST_F(Process, DrainsBothPipesWithoutDeadlock) {
    // Megabytes on standard error first: reading only standard output would block forever.
    const Outcome r = run(command(script("loud", "head -c 3000000 /dev/zero | tr '\\0' e >&2\n"
                                      "head -c 2000000 /dev/zero | tr '\\0' o\n"
                                      "head -c 1000000 /dev/zero | tr '\\0' e >&2")));
    EXPECT_EQ(r.err.size(), 4000000u);
    EXPECT_EQ(r.out.size(), 2000000u);
    EXPECT_EQ(r.out.find_first_not_of('o'), std::string::npos);
}

TEST_F(Process, LooksUpANameWithoutSlashAlongPath) {
    fs::create_directory(dir_ / "bin");
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::ofstream((dir_ / "bin" / "vx-fake-tool").string()) << "#!/bin/sh\necho found\n";
    ::chmod((dir_ / "bin" / "vx-fake-tool").c_str(), 0755);
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path).c_str(), 1);
    const Outcome r = run(command("vx-fake-tool"));
    ::setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(r.out, "found\n");
}

TEST_F(Process, FailsForWhatCannotBeRun) {
    const struct {
        const char* what;
        std::string program;
    } cases[] = {
        {"missing file", (dir_ / "missing").string()},
        {"missing name on PATH", "vx-no-such-program-anywhere"},
        {"empty name", ""},
        {"a folder", dir_.string()},
        {"no execute permission", file("noexec", "#!/bin/sh\necho ran\n", 0644)},
        {"text without #! line", file("text", "echo ran\n", 0755)},
        {"not an executable", file("junk", std::string("\x7f" "ELF\x01\x02 junk", 12), 0755)},
    };
    for (const auto& c : cases) {
        SpawnOptions options = command(c.program);
        options.pipe_stdout = true;
        auto child = spawn_process(options);
        EXPECT_FALSE(child.ok()) << c.what;
        if (child) (void)wait_process(child->pid);
    }
}

TEST_F(Process, KillIfExists) {
    auto child = spawn_process(command("sleep", {"30"}));
    ASSERT_TRUE(child.ok());
    EXPECT_TRUE(kill_if_exists(child->pid));
    auto status = wait_process(child->pid);
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGKILL);

    // Never a process group or every process.
    EXPECT_FALSE(kill_if_exists(0));
    EXPECT_FALSE(kill_if_exists(-1));
}

}  // namespace
}  // namespace vx
