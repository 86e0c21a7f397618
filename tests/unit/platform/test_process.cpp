#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "support/proc_status.h"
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

// Running: there, and neither ended nor waiting to be reaped.
bool running(pid_t pid) {
    const std::string text = test::proc_file(pid, "stat");
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' &&
           text[close + 2] != 'X';
}

// Polls until `condition` holds or 20 s have passed.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<pid_t> pids_in(const fs::path& file) {
    std::ifstream in(file);
    std::vector<pid_t> pids;
    for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
    return pids;
}

TEST_F(Process, TheSpawnersEndEndsItsChildrenWithTheirGroupsAndReapsThem) {
    ProcessSpawner spawner;
    // One leads a group of its own and starts a program that would outlive it; the other runs in
    // the launcher's group, as MAME does.
    const fs::path pids = dir_ / "pids";
    SpawnOptions grouped = command(script(
        "grouped", "sleep 600 &\necho $! >> '" + pids.string() + "'\necho $$ >> '" + pids.string() + "'\nwait"));
    grouped.own_process_group = true;
    auto leader = spawner.spawn(grouped);
    auto alone = spawner.spawn(command("sleep", {"600"}));
    ASSERT_TRUE(leader.ok());
    ASSERT_TRUE(alone.ok());
    EXPECT_EQ(::getpgid(leader->pid), leader->pid);
    EXPECT_EQ(::getpgid(alone->pid), ::getpgrp());
    EXPECT_EQ(spawner.children(), 2u);
    ASSERT_TRUE(eventually([&] { return pids_in(pids).size() == 2; }));
    const pid_t started_by_leader = pids_in(pids).front();

    // One waits for its child meanwhile, as a machine list's reader does.
    Result<int> waited = Error{"not yet"};
    std::thread waiter([&] { waited = spawner.wait(alone->pid); });
    spawner.end_all();
    waiter.join();
    EXPECT_FALSE(waited.ok()) << "ended with the launcher: no status";
    EXPECT_EQ(spawner.children(), 0u);
    // Reaped: not even a zombie is left of either.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(leader->pid)));
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(alone->pid)));
    EXPECT_TRUE(eventually([&] { return !running(started_by_leader); }));
    EXPECT_FALSE(spawner.wait(leader->pid).ok());

    // Nothing starts any more.
    EXPECT_FALSE(spawner.spawn(command("true")).ok());
    EXPECT_FALSE(spawner.spawn_detached(command("true")).ok());
}

// The end that cannot wait (the X server gone): every child still running, and the group of
// one that leads its own, get SIGKILL at once, also one that another thread waits for; nothing
// is reaped, and nothing starts from then on.
TEST_F(Process, KillingEverythingNowNeedsNoLockAndReapsNothing) {
    ProcessSpawner spawner;
    const fs::path pids = dir_ / "pids";
    SpawnOptions grouped = command(script(
        "grouped", "sleep 600 &\necho $! >> '" + pids.string() + "'\nwait"));
    grouped.own_process_group = true;
    auto leader = spawner.spawn(grouped);
    auto alone = spawner.spawn(command("sleep", {"600"}));
    auto reaped = spawner.spawn(command("true"));
    ASSERT_TRUE(leader.ok() && alone.ok() && reaped.ok());
    ASSERT_TRUE(spawner.wait(reaped->pid).ok());
    ASSERT_TRUE(eventually([&] { return pids_in(pids).size() == 1; }));
    const pid_t started_by_leader = pids_in(pids).front();

    std::thread holder([&] { (void)spawner.wait(alone->pid); });
    spawner.kill_all_now();
    EXPECT_TRUE(eventually([&] { return !running(leader->pid) && !running(alone->pid); }));
    EXPECT_TRUE(eventually([&] { return !running(started_by_leader); }));
    holder.join();
    EXPECT_FALSE(spawner.spawn(command("true")).ok());
    // Not reaped by it: the killed leader is still the spawner's child.
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(leader->pid)));
    spawner.end_all();
}

TEST_F(Process, TheSpawnerWaitsForAChildAndForgetsIt) {
    ProcessSpawner spawner;
    auto child = spawner.spawn(command("sh", {"-c", "exit 7"}));
    ASSERT_TRUE(child.ok());
    auto status = spawner.wait(child->pid);
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 7);
    EXPECT_EQ(spawner.children(), 0u);
    EXPECT_FALSE(spawner.wait(child->pid).ok());  // reaped once
    EXPECT_FALSE(spawner.wait(::getpid()).ok());  // never its child
}

TEST_F(Process, ADetachedProgramRunsInASessionOfItsOwnOutlivesTheEndAndIsReaped) {
    ProcessSpawner spawner;
    const fs::path pid_file = dir_ / "pid";
    const fs::path release = dir_ / "release";
    ASSERT_TRUE(spawner
                    .spawn_detached(command(script(
                        "opener", "echo $$ > '" + pid_file.string() + "'\n"
                                  "while [ ! -e '" + release.string() + "' ]; do sleep 0.02; done")))
                    .ok());
    ASSERT_TRUE(eventually([&] { return pids_in(pid_file).size() == 1; }));
    const pid_t pid = pids_in(pid_file).front();
    EXPECT_EQ(::getsid(pid), pid);
    EXPECT_EQ(spawner.children(), 0u);
    spawner.end_all();
    EXPECT_TRUE(running(pid)) << "the user's program went with the launcher";
    std::ofstream(release).put('\n');
    EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }))
        << "left a zombie";
}

}  // namespace
}  // namespace vx
