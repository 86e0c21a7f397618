// Files written whole (beside, then renamed, or in place where a rename would change them), what
// stands at their temporary names, and the open that takes only regular files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/fd.h"
#include "platform/staged_file.h"
#include "support/box_fixture.h"
#include "support/child_process.h"
#include "support/killed_writers.h"
#include "support/temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(StagedFile, TheTargetChangesOnlyAtCommitAndKeepsItsPermissions) {
    test::TempDir dir;
    const fs::path target = dir.path() / "bootrom.o";
    std::ofstream(target) << "old";
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    auto staged = StagedFile::write(target.string(), "new contents");
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(read_text(target), "old");
    EXPECT_EQ(read_text(staged->temp_path()), "new contents");
    ASSERT_TRUE(staged->commit());
    EXPECT_EQ(read_text(target), "new contents");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(StagedFile, DroppedBeforeCommitLeavesTheTargetAndNoTemporaryFile) {
    test::TempDir dir;
    const fs::path target = dir.path() / "bank0_flash0";
    std::ofstream(target) << "old";
    {
        auto staged = StagedFile::write(target.string(), "new");
        ASSERT_TRUE(staged);
        auto moved = std::move(staged).value();  // the temporary file goes with the last owner
        EXPECT_TRUE(fs::exists(moved.temp_path()));
    }
    EXPECT_EQ(read_text(target), "old");
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(StagedFile, ALeftoverOfAKilledWriterIsTheOneTemporaryFileAndGoesWithTheNextWrite) {
    test::TempDir dir;
    const fs::path target = dir.path() / "bank0_flash1";
    std::ofstream(target) << "old";
    std::ofstream(temporary_name(target.string())) << "half a fla";
    auto staged = StagedFile::write(target.string(), "new");
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(staged->temp_path(), temporary_name(target.string()));
    EXPECT_EQ(read_text(staged->temp_path()), "new");
    ASSERT_TRUE(staged->commit());
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(StagedFile, WritesThroughASymbolicLinkAndRefusesWhatIsNotAFile) {
    test::TempDir dir;
    const fs::path real = dir.path() / "real.o";
    std::ofstream(real) << "old";
    const fs::path link = dir.path() / "bootrom.o";
    fs::create_symlink(real, link);
    ASSERT_TRUE(replace_file(link.string(), "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_text(real), "new");

    const fs::path folder = dir.path() / "folder";
    fs::create_directory(folder);
    EXPECT_FALSE(replace_file(folder.string(), "x"));
    EXPECT_TRUE(fs::is_directory(folder));

    const fs::path fresh = dir.path() / "missing" / "ds2401.bin";
    EXPECT_FALSE(replace_file(fresh.string(), "x"));  // its folder is not made here
    EXPECT_EQ(entries(dir.path()), 3u);
}

// What stands at a name, to tell afterwards that nothing changed it: its type, and a regular
// file's inode and bytes, a link's text, a folder's entries.
struct Standing {
    fs::file_type type = fs::file_type::none;
    ino_t inode = 0;
    std::string detail;

    static Standing at(const fs::path& path) {
        Standing s;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return s;
        s.type = fs::symlink_status(path).type();
        s.inode = st.st_ino;
        if (s.type == fs::file_type::regular) s.detail = read_text(path);
        if (s.type == fs::file_type::symlink) s.detail = fs::read_symlink(path).string();
        if (s.type == fs::file_type::directory) {
            for (const auto& e : fs::directory_iterator(path))
                s.detail += e.path().filename().string() + "/";
        }
        return s;
    }
    bool operator==(const Standing&) const = default;
};

TEST(StagedFile, WhatStandsAtTheTemporaryNameIsNeitherOpenedNorRemoved) {
    // Each write runs in a child process with a time limit: one that opened the FIFO for
    // writing would wait there for a reader for ever.
    const struct {
        const char* what;
        std::function<void(const fs::path& at, const fs::path& elsewhere)> make;
        bool at_temp_name;  // or beside it, at the plain ".tmp" name that users may use
    } cases[] = {
        {"a FIFO",
         [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); },
         true},
        {"a folder", [](const fs::path& at, const fs::path&) {
             fs::create_directory(at);
             std::ofstream(at / "inside") << "kept";
         }, true},
        {"a link to a file", [](const fs::path& at, const fs::path& elsewhere) {
             std::ofstream(elsewhere / "file") << "kept";
             fs::create_symlink(elsewhere / "file", at);
         }, true},
        {"a dangling link", [](const fs::path& at, const fs::path& elsewhere) {
             fs::create_symlink(elsewhere / "missing", at);
         }, true},
        {"a socket", [](const fs::path& at, const fs::path&) { test::make_unopenable(at); }, true},
        {"a second name of a user's file", [](const fs::path& at, const fs::path& elsewhere) {
             std::ofstream(elsewhere / "file") << "kept";
             fs::create_hard_link(elsewhere / "file", at);
         }, true},
        {"a user's file",
         [](const fs::path& at, const fs::path&) { std::ofstream(at) << "kept"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir, other;
        const fs::path target = dir.path() / "vexillo.toml";
        std::ofstream(target) << "old";
        const fs::path at = c.at_temp_name ? fs::path(temporary_name(target.string()))
                                           : fs::path(target.string() + ".tmp");
        ASSERT_EQ(entries(dir.path()), 1u);
        c.make(at, other.path());
        const Standing before = Standing::at(at);
        const Standing elsewhere = Standing::at(other.path());

        for (const char* bytes : {"new", "newer"}) {
            const auto outcome = test::run_in_child(
                [&] { return replace_file(target.string(), bytes).ok(); },
                {.time_limit = 10});
            EXPECT_TRUE(outcome.ok()) << outcome.describe();
            EXPECT_EQ(read_text(target), bytes);
            EXPECT_EQ(Standing::at(at), before);
            EXPECT_EQ(Standing::at(other.path()), elsewhere);
            EXPECT_EQ(entries(dir.path()), 2u) << "the target and what stood there, no more";
        }
    }
}

TEST(StagedFile, KilledWritersLeaveAtMostOneTemporaryFileBesideWhatIsNotTheirs) {
    // Two processes write two different files over and over beside a FIFO at the temporary
    // name and a user's ".tmp" file, and are killed at random moments: the target is always one
    // of the two, whole; at most one file of theirs stands beside it; the next write leaves
    // none; the FIFO and the user's file stay as they were.
    test::TempDir dir;
    const fs::path target = dir.path() / "bank0_flash0";
    const std::string a(256 << 10, 'a'), b(256 << 10, 'b');
    std::ofstream(target) << a;
    const fs::path fifo = temporary_name(target.string());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const fs::path users = target.string() + ".tmp";
    ASSERT_NE(users, fifo);
    std::ofstream(users) << "the user's";
    const Standing fifo_before = Standing::at(fifo), users_before = Standing::at(users);
    constexpr std::size_t kTheirs = 3;  // target, FIFO, user's file

    test::KilledWriters writers({[&] { (void)replace_file(target.string(), a); },
                                 [&] { (void)replace_file(target.string(), b); }});
    ASSERT_TRUE(writers.started());
    int torn = 0;
    std::size_t most_beside = 0;
    writers.kill_by_turns(40, 4321, 2000, [&] {
        const std::string now = read_text(target);
        if (now != a && now != b) ++torn;
        most_beside = std::max(most_beside, entries(dir.path()) - kTheirs);
    });
    writers.stop();
    EXPECT_EQ(torn, 0);
    EXPECT_LE(most_beside, 1u);
    const auto last = test::run_in_child(
        [&] { return replace_file(target.string(), "last").ok(); }, {.time_limit = 10});
    EXPECT_TRUE(last.ok()) << last.describe();
    EXPECT_EQ(read_text(target), "last");
    EXPECT_EQ(entries(dir.path()), kTheirs);
    EXPECT_EQ(Standing::at(fifo), fifo_before);
    EXPECT_EQ(Standing::at(users), users_before);
}

TEST(RegularFileOpen, OpensFilesAndRefusesFoldersFifosDevicesAndSockets) {
    test::TempDir dir;
    const fs::path file = dir.path() / "image.o";
    std::ofstream(file) << "abc";
    auto opened = open_regular_file(file.string());
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(::fcntl(opened->get(), F_GETFL) & O_NONBLOCK, 0);
    char buffer[8] = {};
    EXPECT_EQ(read_full(opened->get(), buffer, sizeof buffer).value(), 3u);

    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socket = dir.path() / "socket";
    test::make_unopenable(socket);
    for (const std::string& refused :
         {dir.str(), fifo.string() /* no writer: a blocking open would wait for ever */,
          std::string("/dev/zero"), socket.string(), (dir.path() / "missing").string()}) {
        EXPECT_FALSE(open_regular_file(refused)) << refused;
    }
}

}  // namespace
}  // namespace vx
