#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "config/mame_document.h"
#include "platform/process.h"
#include "support/stdin_data.h"
#include "support/proc_status.h"
#include "support/temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

const std::string fixture = std::string(VX_FIXTURES_DIR) + "/listxml/wtv_list.xml";

class MAMEQuery : public ::testing::Test {
protected:
    test::TempDir temp_;

    // A fake MAME: a shell script with the given body.
    std::string script(const std::string& name, const std::string& body, mode_t mode = 0755)
    {
        const std::string path = (dir_ / name).string();
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), mode);
        return path;
    }

    const fs::path dir_ = temp_.path();
    ProcessSpawner spawner_;
};

std::size_t machines(const MAMEDocument& doc) { return doc.machine ? doc.machine->size() : 0; }

// This process's resident memory (VmRSS) in MB.
double resident_mb() { return test::status_mb("VmRSS"); }

// The query, watched: one still running after two minutes, or that has grown this process past
// 2 GiB, would not end by itself, and the test stops there (its fake MAME then dies of the
// closed pipe).
MAMEDocument watched_query(const std::string& mame, ProcessSpawner& spawner)
{
    std::atomic<bool> done{false};
    std::thread watch([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done) {
            if (std::chrono::steady_clock::now() > deadline || resident_mb() > 2048) {
                std::fprintf(stderr, "the query of %s went on without bound\n", mame.c_str());
                std::_Exit(EXIT_FAILURE);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    MAMEDocument doc = query_mame_document(mame, spawner);
    done = true;
    watch.join();
    return doc;
}

TEST_F(MAMEQuery, ReadsTheListOfAProgramThatFailsAfterPrintingIt)
{
    // Exactly one argument, standard input at its end at once (not the launcher's own, which
    // holds data here), the exit status ignored.
    const auto mame = script("mame",
                             "[ \"$#\" = 1 ] && [ \"$1\" = -listxml ] || exit 0\n"
                             "[ \"$(wc -c)\" = 0 ] || exit 0\n"
                             "cat '" +
                                 fixture + "'\nexit 1");
    test::StdinWithData input("typed ahead\n");
    const MAMEDocument doc = query_mame_document(mame, spawner_);
    ASSERT_EQ(machines(doc), 2u);
    EXPECT_EQ(doc.build, "0.251 (wtv)");
    const MAMEMachineNode& box = doc.machine->front();
    EXPECT_EQ(box.name, "wtv1sony");
    ASSERT_TRUE(box.rom);
    EXPECT_EQ(box.rom->at(1).region, "serial_id");
    EXPECT_EQ(doc.machine->back().runnable, "no");
}

TEST_F(MAMEQuery, DrainsLargeErrorOutputWhilePrinting)
{
    // Far more than a pipe holds on standard error, before and after the list.
    const auto mame = script("mame",
                             "head -c 3000000 /dev/zero | tr '\\0' e >&2\n"
                             "cat '" +
                                 fixture +
                                 "'\n"
                                 "head -c 3000000 /dev/zero | tr '\\0' e >&2");
    EXPECT_EQ(machines(query_mame_document(mame, spawner_)), 2u);
}

TEST_F(MAMEQuery, FollowsLinks)
{
    const auto mame = script("mame", "cat '" + fixture + "'");
    fs::create_symlink(mame, dir_ / "link");
    EXPECT_EQ(machines(query_mame_document((dir_ / "link").string(), spawner_)), 2u);
}

TEST_F(MAMEQuery, ABareNameMustNameSomethingInTheWorkingFolder)
{
    // Whether MAME is there is asked of the working folder, and only then is it started, which
    // looks a bare name up along PATH: a name found only along PATH is never started.
    fs::create_directory(dir_ / "bin");
    fs::create_directory(dir_ / "work");
    const std::string name = "vx-fake-mame";
    const fs::path ran = dir_ / "ran";
    script("bin/" + name, "touch '" + ran.string() + "'\ncat '" + fixture + "'");
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const fs::path old_dir = fs::current_path();
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path).c_str(), 1);
    fs::current_path(dir_ / "work");

    const MAMEDocument only_on_path = query_mame_document(name, spawner_);
    const bool started = fs::exists(ran);
    std::ofstream((dir_ / "work" / name).string()) << "not a program\n";
    const MAMEDocument also_here = query_mame_document(name, spawner_);

    fs::current_path(old_dir);
    ::setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(only_on_path, MAMEDocument::empty());
    EXPECT_FALSE(started);
    EXPECT_EQ(machines(also_here), 2u) << "the program along PATH is the one started";
}

TEST_F(MAMEQuery, AListingThatNeverEndsIsEndedAtABound)
{
    // Valid lists that never end, each past another bound first: the number of machines, the
    // records' memory (ROM entries take more as records than as text), the bytes of output (an
    // element that no record reads), and a list that a program MAME started prints.
    for (const char* name : {"fake_mame_endless_machines.sh", "fake_mame_endless_roms.sh",
                             "fake_mame_endless_input.sh", "fake_mame_endless_child.sh"}) {
        SCOPED_TRACE(name);
        const double before = resident_mb();
        EXPECT_EQ(watched_query(std::string(VX_FIXTURES_DIR) + "/" + name, spawner_),
                  MAMEDocument::empty());
        // MAME was ended and reaped, and what was read of its list (several hundred MB by
        // then) given back; a little may stay with malloc, or a sanitizer's quarantine.
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        EXPECT_LT(resident_mb() - before, 128.0);
    }
}

TEST_F(MAMEQuery, EveryFailureGivesTheEmptyDocument)
{
    const std::string print_list = "cat '" + fixture + "'";
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"no path configured", ""},
        {"nothing at the path", (dir_ / "missing").string()},
        {"dangling link", (dir_ / "dangling").string()},
        {"a folder", dir_.string()},
        {"no execute permission", script("noexec", print_list, 0644)},
        {"not an executable",
         [&] {
             const std::string path = (dir_ / "text").string();
             std::ofstream(path) << "cat '" << fixture << "'\n";  // no "#!" line
             ::chmod(path.c_str(), 0755);
             return path;
         }()},
        {"plain text",
         script("usage", "echo 'Usage: mame [machine] [media] [software] [options]'")},
        {"no output", script("silent", "exit 0")},
        {"output cut inside a machine", script("cut", "head -c 900 '" + fixture + "'")},
        {"an invalid UTF-8 byte in a description",
         script("latin1",
                "b=$(printf '\\351')\nsed \"s/Sony INT/Sony $b INT/\" '" + fixture + "'")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(query_mame_document(c.path, spawner_), MAMEDocument::empty()) << c.what;
    }
}

}  // namespace
}  // namespace vx
