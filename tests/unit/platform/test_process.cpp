#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <set>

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
#include "support/leftovers.h"
#include "support/proc_status.h"
#include "support/stdin_data.h"
#include "support/temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

class Process : public ::testing::Test {
protected:
    test::TempDir temp_;

    std::string file(const std::string& name, const std::string& text, mode_t mode)
    {
        const std::string path = (dir_ / name).string();
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }
    std::string script(const std::string& name, const std::string& body)
    {
        return file(name, "#!/bin/sh\n" + body + "\n", 0755);
    }

    const fs::path dir_ = temp_.path();
};

struct Outcome {
    std::string out, err;
    int status = -1;
};

SpawnOptions command(std::string program, std::vector<std::string> arguments = {})
{
    SpawnOptions options;
    options.program = std::move(program);
    options.arguments = std::move(arguments);
    return options;
}

// Starts the program with both streams piped, reads them and reaps it.
Outcome run(SpawnOptions options)
{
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

TEST_F(Process, PassesArgumentsOneByOneWithoutAShell)
{
    const auto echo = script("args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done");
    const Outcome r =
        run(command(echo, {"two words", "\"quoted\"", "$HOME", "'single'", "*", "; ls", ""}));
    EXPECT_EQ(r.out, "[two words]\n[\"quoted\"]\n[$HOME]\n['single']\n[*]\n[; ls]\n[]\n");
    EXPECT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

TEST_F(Process, ReportsTheExitStatusAndBothStreams)
{
    const Outcome r = run(command(script("fail", "echo out; echo err >&2; exit 3")));
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 3);
}

TEST_F(Process, RunsInTheGivenWorkingFolder)
{
    fs::create_directory(dir_ / "work");
    SpawnOptions options = command(script("pwd", "pwd -P"));
    options.working_dir = (dir_ / "work").string();
    EXPECT_EQ(run(options).out, fs::canonical(dir_ / "work").string() + "\n");

    options.working_dir = (dir_ / "no-such-folder").string();
    EXPECT_FALSE(spawn_process(options).ok());
}

TEST_F(Process, StandardInputIsTheNullDeviceUnlessInherited)
{
    // The launcher's own standard input holds data, which only an inheriting child reads.
    test::StdinWithData input("typed ahead\n");
    EXPECT_EQ(run(command("cat")).out, "");
    SpawnOptions inherit = command("cat");
    inherit.stdin_mode = StdinMode::inherit;
    EXPECT_EQ(run(inherit).out, "typed ahead\n");
}

TEST_F(Process, DrainsBothPipesWithoutDeadlock)
{
    // Megabytes on standard error first: reading only standard output would block forever.
    const Outcome r = run(command(script("loud",
                                         "head -c 3000000 /dev/zero | tr '\\0' e >&2\n"
                                         "head -c 2000000 /dev/zero | tr '\\0' o\n"
                                         "head -c 1000000 /dev/zero | tr '\\0' e >&2")));
    EXPECT_EQ(r.err.size(), 4000000u);
    EXPECT_EQ(r.out.size(), 2000000u);
    EXPECT_EQ(r.out.find_first_not_of('o'), std::string::npos);
}

TEST_F(Process, LooksUpANameWithoutSlashAlongPath)
{
    fs::create_directory(dir_ / "bin");
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::ofstream((dir_ / "bin" / "vx-fake-tool").string()) << "#!/bin/sh\necho found\n";
    ::chmod((dir_ / "bin" / "vx-fake-tool").c_str(), 0755);
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path).c_str(), 1);
    const Outcome r = run(command("vx-fake-tool"));
    ::setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(r.out, "found\n");
}

TEST_F(Process, FailsForWhatCannotBeRun)
{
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
        {"not an executable",
         file("junk",
              std::string("\x7f"
                          "ELF\x01\x02 junk",
                          12),
              0755)},
    };
    for (const auto& c : cases) {
        SpawnOptions options = command(c.program);
        options.pipe_stdout = true;
        auto child = spawn_process(options);
        EXPECT_FALSE(child.ok()) << c.what;
        if (child) (void)wait_process(child->pid);
    }
    // The same through a keeper, which leaves nothing behind for a start that failed; and a
    // working folder that cannot be entered.
    ProcessSpawner spawner;
    for (const auto& c : cases) {
        SpawnOptions options = command(c.program);
        options.pipe_stdout = true;
        options.keep_tree = true;
        auto child = spawner.spawn(options);
        EXPECT_FALSE(child.ok()) << c.what << " (kept)";
    }
    SpawnOptions elsewhere = command("true");
    elsewhere.keep_tree = true;
    for (const std::string& folder : {(dir_ / "no-such-folder").string(), std::string()}) {
        elsewhere.working_dir = folder;
        EXPECT_FALSE(spawner.spawn(elsewhere).ok()) << "working folder '" << folder << "'";
    }
    EXPECT_EQ(spawner.children(), 0u);
}

TEST_F(Process, KillIfExists)
{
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
bool running(pid_t pid) { return test::process_running(pid); }

// Polls until `condition` holds or 20 s have passed.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<pid_t> pids_in(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<pid_t> pids;
    for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
    return pids;
}

TEST_F(Process, TheSpawnersEndEndsItsChildrenWithTheirGroupsAndReapsThem)
{
    ProcessSpawner spawner;
    // One leads a group of its own and starts a program that would outlive it; the other runs in
    // the launcher's group, as MAME does.
    const fs::path pids = dir_ / "pids";
    SpawnOptions grouped = command(script("grouped",
                                          "sleep 600 &\necho $! >> '" + pids.string() +
                                              "'\necho $$ >> '" + pids.string() + "'\nwait"));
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
TEST_F(Process, KillingEverythingNowNeedsNoLockAndReapsNothing)
{
    ProcessSpawner spawner;
    const fs::path pids = dir_ / "pids";
    SpawnOptions grouped =
        command(script("grouped", "sleep 600 &\necho $! >> '" + pids.string() + "'\nwait"));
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

TEST_F(Process, TheSpawnerWaitsForAChildAndForgetsIt)
{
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

TEST_F(Process, ADetachedProgramRunsInASessionOfItsOwnOutlivesTheEndAndIsReaped)
{
    ProcessSpawner spawner;
    const fs::path pid_file = dir_ / "pid";
    const fs::path release = dir_ / "release";
    ASSERT_TRUE(
        spawner
            .spawn_detached(command(script("opener",
                                           "echo $$ > '" + pid_file.string() +
                                               "'\n"
                                               "while [ ! -e '" +
                                               release.string() + "' ]; do sleep 0.02; done")))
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

// A kept program gets what a plain one gets: its arguments one by one, its working folder, the
// launcher's standard input and environment, its signals blocked and ignored as a plain one's,
// both streams; it is reaped once ended.
TEST_F(Process, AKeptProgramRunsAsAPlainOneDoes)
{
    fs::create_directory(dir_ / "work");
    const std::string program = script("kept",
                                       "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
                                       "pwd -P\n"
                                       "IFS= read -r line; echo \"read: $line\"\n"
                                       "echo \"env: $VX_KEPT_VALUE\"\n"
                                       "grep -E '^Sig(Blk|Ign):' /proc/$$/status\n"
                                       "echo err >&2; exit 3");
    ::setenv("VX_KEPT_VALUE", "from the launcher", 1);
    // A caught signal is at its default in either; an ignored one (under nohup) stays ignored.
    ::signal(SIGINT, [](int) {});
    ::signal(SIGHUP, SIG_IGN);
    ProcessSpawner spawner;
    std::string outputs[2];
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept" : "plain");
        test::StdinWithData input("typed ahead\n");
        SpawnOptions options = command(program, {"two words", "", "$HOME"});
        options.working_dir = (dir_ / "work").string();
        options.stdin_mode = StdinMode::inherit;
        options.pipe_stdout = true;
        options.pipe_stderr = true;
        options.keep_tree = kept;
        auto child = spawner.spawn(options);
        ASSERT_TRUE(child.ok()) << child.error().message;
        EXPECT_EQ(child->keeper > 0 && child->keeper != child->pid, kept);
        std::string err;
        ASSERT_TRUE(drain_pipes(
            *child, [&](std::string_view s) { outputs[kept] += s; },
            [&](std::string_view s) { err += s; }));
        EXPECT_EQ(err, "err\n");
        EXPECT_TRUE(spawner.wait(child->handle()).ok());
    }
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::unsetenv("VX_KEPT_VALUE");
    EXPECT_EQ(outputs[0].substr(0, outputs[0].find("SigBlk")),
              "[two words]\n[]\n[$HOME]\n" + fs::canonical(dir_ / "work").string() +
                  "\nread: typed ahead\nenv: from the launcher\n");
    const auto ignored_at = outputs[0].find("SigIgn:\t");
    ASSERT_NE(ignored_at, std::string::npos);
    const unsigned long long ignored =
        std::stoull(outputs[0].substr(ignored_at + 8, 16), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGHUP - 1)), 1ull << (SIGHUP - 1));
    EXPECT_EQ(ignored & (1ull << (SIGINT - 1)), 0u);
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(spawner.children(), 0u);
}

// A kept start in a process that has few descriptors open: the keeper's program and the
// launcher's ends of its pipes get low numbers, which the start must not overwrite (the keeper
// could not be run, "Permission denied").
TEST_F(Process, AKeptStartWorksWithFewDescriptorsOpen)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        ProcessSpawner spawner;
        SpawnOptions options = command("sh", {"-c", "exit 7"});
        options.keep_tree = true;
        auto started = spawner.spawn(options);
        if (!started) ::_exit(10);
        auto waited = spawner.wait(started->handle());
        ::_exit(waited ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: the start failed, 11: the wait";
}

// What a kept program starts, as a wrapper script of MAME's would: an emulator it waits for, one
// it starts through a program that exits at once (left without a parent), and one in a session
// of its own. Each writes its id into the folder given.
constexpr const char* kWrapper = R"(d=$1
echo $$ > "$d/program"
sh -c 'echo $$ > "$1/emulator"; exec sleep 600' sh "$d" &
sh -c 'sh -c '\''echo $$ > "$1/orphan"; exec sleep 600'\'' sh "$1" &' sh "$d"
setsid sh -c 'echo $$ > "$1/own_session"; exec sleep 600' sh "$d" &
[ "$2" = exit ] && exit 0
wait)";

struct KeptEnd {
    const char* name;
    bool program_exits;  // the program itself is gone before the end
    enum Way { kill, end_all, kill_all_now } way;
};

// Everything a kept program started stays in the launcher's group or where it put itself, and
// the end of the kept program ends all of it, in every way the launcher ends it.
TEST_F(Process, EndingAKeptProgramEndsEverythingItStarted)
{
    const std::string wrapper = script("wrapper", kWrapper);
    const KeptEnd cases[] = {
        {"kill", false, KeptEnd::kill},
        {"kill after the program exited", true, KeptEnd::kill},
        {"end_all", false, KeptEnd::end_all},
        {"kill_all_now", true, KeptEnd::kill_all_now},
    };
    for (const KeptEnd& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path ids = dir_ / c.name;
        fs::create_directory(ids);
        ProcessSpawner spawner;
        SpawnOptions options = command(wrapper, {ids.string(), c.program_exits ? "exit" : "wait"});
        options.keep_tree = true;
        auto child = spawner.spawn(options);
        ASSERT_TRUE(child.ok()) << child.error().message;
        const auto id = [&](const char* name) {
            const auto pids = pids_in(ids / name);
            return pids.empty() ? pid_t{0} : pids.front();
        };
        ASSERT_TRUE(
            eventually([&] { return id("emulator") && id("orphan") && id("own_session"); }));
        const std::vector<pid_t> started = {id("emulator"), id("orphan"), id("own_session")};
        EXPECT_EQ(id("program"), child->pid);
        // In the launcher's group, so in its terminal's foreground; the keeper too.
        EXPECT_EQ(::getpgid(child->keeper), ::getpgrp());
        if (!c.program_exits) {
            EXPECT_EQ(::getpgid(child->pid), ::getpgrp());
        }
        EXPECT_EQ(::getsid(id("own_session")), id("own_session"));
        if (c.program_exits) {
            ASSERT_TRUE(eventually([&] { return !running(child->pid); }));
        }

        // They are what the program's keys go to.
        std::set<pid_t> expected(started.begin(), started.end());
        if (!c.program_exits) expected.insert(child->pid);
        ASSERT_TRUE(eventually([&] {
            const auto now = spawner.kept_processes(child->pid);
            return std::set<pid_t>(now.begin(), now.end()) == expected;
        }));
        EXPECT_EQ(spawner.children(), 1u) << "a kept program ended before all it started";

        switch (c.way) {
        case KeptEnd::kill:
            EXPECT_TRUE(spawner.kill(child->handle()));
            EXPECT_TRUE(spawner.wait(child->handle()).ok());
            EXPECT_EQ(spawner.kept_processes(child->pid), std::vector<pid_t>{});
            break;
        case KeptEnd::end_all:
            spawner.end_all();
            EXPECT_FALSE(fs::exists("/proc/" + std::to_string(child->keeper))) << "not reaped";
            break;
        case KeptEnd::kill_all_now:
            spawner.kill_all_now();
            break;
        }
        for (const pid_t pid : started)
            EXPECT_TRUE(eventually([&] { return !running(pid); })) << pid;
        EXPECT_TRUE(eventually([&] { return !running(child->keeper); }));
        spawner.end_all();
        EXPECT_EQ(spawner.children(), 0u);
    }
}

// The end that cannot wait reaches every child, however many run at once.
TEST_F(Process, KillingEverythingNowReachesEveryChildHoweverMany)
{
    ProcessSpawner spawner;
    std::vector<pid_t> programs;
    for (int i = 0; i < 150; ++i) {
        SpawnOptions options = command("sleep", {"600"});
        options.own_process_group = i % 3 == 0;
        options.keep_tree = i % 3 == 1;
        auto child = spawner.spawn(options);
        ASSERT_TRUE(child.ok()) << i << ": " << child.error().message;
        programs.push_back(child->pid);
    }
    spawner.kill_all_now();
    for (const pid_t pid : programs) EXPECT_TRUE(eventually([&] { return !running(pid); })) << pid;
    spawner.end_all();
}

// The end that cannot wait comes while other threads start programs as fast as they can, as
// machine lists and MAME are started while the X server goes: nothing of what they started goes
// on running. Each try is a process of its own that ends as the launcher then ends.
TEST_F(Process, NoStartEscapesTheEndThatCannotWait)
{
    test::Leftovers leftovers;
    for (int attempt = 0; attempt < 25 && !HasFailure(); ++attempt) {
        SCOPED_TRACE(attempt);
        const pid_t launcher = ::fork();
        ASSERT_GE(launcher, 0);
        if (launcher == 0) {
            ::alarm(30);
            ProcessSpawner spawner;
            std::atomic<int> started{0};
            std::vector<std::thread> starters;
            for (int t = 0; t < 4; ++t) {
                starters.emplace_back([&spawner, &started, t] {
                    for (int i = 0;; ++i) {
                        SpawnOptions options = command("sleep", {"600"});
                        options.own_process_group = true;
                        options.keep_tree = (t + i) % 4 == 0;
                        if (!spawner.spawn(options)) return;
                        started.fetch_add(1);
                    }
                });
            }
            while (started.load() < 20) std::this_thread::sleep_for(std::chrono::microseconds(200));
            spawner.kill_all_now();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(leftovers.still_running(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace vx
