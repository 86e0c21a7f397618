// Files written whole (beside, then renamed, or in place where a rename would change them), what
// stands at their temporary names, and the open that takes only regular files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/fd.h"
#include "platform/file_group.h"
#include "platform/group_record.h"
#include "platform/staged_file.h"
#include "support/box_fixture.h"
#include "support/child_process.h"
#include "support/killed_writers.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t entries(const fs::path& dir)
{
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(StagedFile, TheTargetChangesOnlyAtCommitAndKeepsItsPermissions)
{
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

TEST(StagedFile, DroppedBeforeCommitLeavesTheTargetAndNoTemporaryFile)
{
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

TEST(StagedFile, ALeftoverOfAKilledWriterIsTheOneTemporaryFileAndGoesWithTheNextWrite)
{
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

TEST(StagedFile, WritesThroughASymbolicLinkAndRefusesWhatIsNotAFile)
{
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

    static Standing at(const fs::path& path)
    {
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

// Things that this program did not make, put at a temporary name (or beside it, at the plain
// ".tmp" name that users may use).
struct Foreign {
    const char* what;
    std::function<void(const fs::path& at, const fs::path& elsewhere)> make;
    bool at_temp_name;
};

std::vector<Foreign> foreign_things()
{
    return {
        {"a FIFO",
         [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); },
         true},
        {"a folder",
         [](const fs::path& at, const fs::path&) {
             fs::create_directory(at);
             std::ofstream(at / "inside") << "kept";
         },
         true},
        {"a link to a file",
         [](const fs::path& at, const fs::path& elsewhere) {
             std::ofstream(elsewhere / "file") << "kept";
             fs::create_symlink(elsewhere / "file", at);
         },
         true},
        {"a dangling link",
         [](const fs::path& at, const fs::path& elsewhere) {
             fs::create_symlink(elsewhere / "missing", at);
         },
         true},
        {"a socket", [](const fs::path& at, const fs::path&) { test::make_unopenable(at); }, true},
        {"a second name of a user's file",
         [](const fs::path& at, const fs::path& elsewhere) {
             std::ofstream(elsewhere / "file") << "kept";
             fs::create_hard_link(elsewhere / "file", at);
         },
         true},
        {"a user's file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "kept"; },
         false},
    };
}

TEST(StagedFile, WhatStandsAtTheTemporaryNameIsNeitherOpenedNorRemoved)
{
    // Each write runs in a child process with a time limit: one that opened the FIFO for
    // writing would wait there for a reader for ever.
    const auto cases = foreign_things();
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
                [&] { return replace_file(target.string(), bytes).ok(); }, {.time_limit = 10});
            EXPECT_TRUE(outcome.ok()) << outcome.describe();
            EXPECT_EQ(read_text(target), bytes);
            EXPECT_EQ(Standing::at(at), before);
            EXPECT_EQ(Standing::at(other.path()), elsewhere);
            EXPECT_EQ(entries(dir.path()), 2u) << "the target and what stood there, no more";
        }
    }
}

TEST(StagedFile, KilledWritersLeaveAtMostOneTemporaryFileBesideWhatIsNotTheirs)
{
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
    const auto last = test::run_in_child([&] { return replace_file(target.string(), "last").ok(); },
                                         {.time_limit = 10});
    EXPECT_TRUE(last.ok()) << last.describe();
    EXPECT_EQ(read_text(target), "last");
    EXPECT_EQ(entries(dir.path()), kTheirs);
    EXPECT_EQ(Standing::at(fifo), fifo_before);
    EXPECT_EQ(Standing::at(users), users_before);
}

TEST(StagedFile, AWriteInPlaceThatFindsNoRoomLeavesTheOldFileWhole)
{
    // A file of two names on a full file system: the longer contents do not fit, and the file
    // keeps its old bytes, all of them, rather than being emptied first. A shorter write in
    // place fits, and cuts the rest off.
    test::TempDir dir;
    const fs::path mount = dir.path() / "fs";
    fs::create_directory(mount);
    const auto outcome = test::run_in_child([&] {
        if (!test::mount_small_file_system(mount.string(), 1 << 20))
            ::_exit(test::kChildUnsupported);
        const fs::path file = mount / "bank0_flash0";
        const std::string old(8192, 'o');
        std::ofstream(file) << old;
        fs::create_hard_link(file, mount / "second name");
        if (!test::fill_file_system(mount.string(), 0)) return false;
        const auto longer = replace_file(file.string(), std::string(256 << 10, 'n'));
        if (longer || longer.error().code != ENOSPC || read_text(file) != old) return false;
        return replace_file(file.string(), "short").ok() && read_text(file) == "short" &&
            read_text(mount / "second name") == "short";
    });
    if (outcome.kind == test::ChildOutcome::unsupported)
        GTEST_SKIP() << "no mount namespace of its own here, for a small file system";
    EXPECT_TRUE(outcome.ok()) << outcome.describe();
}

// ---------------------------------------------------------------------------------------------
// Files replaced as one.

// The launcher's own files in `dir`: those at temporary names.
std::vector<std::string> own_files(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.find(".vexillo-tmp") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Two files of a group, beside its name, and their contents by turns.
struct Pair {
    test::TempDir dir, elsewhere;
    std::string name = dir.file("bank0_flash");
    std::vector<std::string> paths = {name + "0", name + "1"};
    std::string a = std::string(256 << 10, 'a'), b = std::string(256 << 10, 'b');

    // Old contents, as plain files or (`linked`) as files with a second name elsewhere.
    explicit Pair(bool linked = false)
    {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            std::ofstream(paths[i]) << a;
            if (linked) fs::create_hard_link(paths[i], elsewhere.path() / std::to_string(i));
        }
    }
    std::vector<std::string> now() const { return {read_text(paths[0]), read_text(paths[1])}; }

    std::mt19937 random{2024};

    // Kills a child that replaces the files over and over at a moment when the record has
    // been written and at least one temporary file of it stands, up to `most_late` after the
    // record was seen; false when no kill caught one.
    bool killed_after_record(std::chrono::microseconds most_late = {})
    {
        std::uniform_int_distribution<long> late(0, most_late.count());
        const std::string record = temporary_name(name);
        auto written = [&] {
            struct stat st {};
            return ::lstat(record.c_str(), &st) == 0 && st.st_size > 0;
        };
        for (int attempt = 0; attempt < 100; ++attempt) {
            // What an attempt before left is not taken for this one's.
            {
                auto group = FileGroup::settle(name, paths);
            }
            const pid_t pid = ::fork();
            if (pid < 0) return false;
            if (pid == 0) {
                ::alarm(30);
                for (;;) {
                    for (const std::string* bytes : {&b, &a}) {
                        auto group = FileGroup::settle(name, paths);
                        if (group) (void)group->replace({*bytes, *bytes});
                    }
                }
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!written() && std::chrono::steady_clock::now() < until) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(late(random)));
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            if (written() && own_files(dir.path()).size() > 1) return true;
        }
        return false;
    }
};

TEST(FileGroup, AReplacementKilledOnceItsRecordStandsIsFinishedByTheNextGroup)
{
    // The files are replaced in order, so the second one's temporary file still stands, with
    // the new contents: the next group gives both files those, whether the kill came before the
    // first change, between the two, or in the middle of a write in place.
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "files written in place, through a second name" : "files renamed");
        Pair pair(linked);
        ASSERT_TRUE(pair.killed_after_record(std::chrono::milliseconds(3)));
        const std::string replaced_by = read_text(temporary_name(pair.paths[1]));
        ASSERT_TRUE(replaced_by == pair.a || replaced_by == pair.b);
        {
            auto group = FileGroup::settle(pair.name, pair.paths);
        }
        EXPECT_TRUE(pair.now() == (std::vector<std::string>{replaced_by, replaced_by}))
            << "the files hold " << pair.now()[0].substr(0, 1) << " and "
            << pair.now()[1].substr(0, 1) << ", not " << replaced_by.substr(0, 1);
        EXPECT_TRUE(own_files(pair.dir.path()).empty());
        if (linked) {
            EXPECT_EQ(read_text(pair.elsewhere.path() / "0"), replaced_by);
            EXPECT_EQ(fs::hard_link_count(pair.paths[0]), 2u);
        }
    }
}

// Rewrites bytes of a file where it is, keeping its inode.
void overwrite_at(const fs::path& file, off_t offset, const std::string& bytes)
{
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << file;
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

TEST(FileGroup, ARecordIsTrustedOnlyWholeForItsFilesAndWithItsVeryTemporaryFiles)
{
    // A record left by a kill, then changed, or read for other files, or put back once its
    // replacement was finished: the next group writes no file from it, and removes it and the
    // temporary files with it.
    const struct {
        const char* what;
        std::function<void(Pair&)> change;
        bool other_files;
    } cases[] = {
        {"a record changed",
         [](Pair& pair) {
             const fs::path record = temporary_name(pair.name);
             const std::string text = read_text(record);
             const std::size_t at = text.size() / 2;
             overwrite_at(record, static_cast<off_t>(at), text[at] == '1' ? "2" : "1");
         },
         false},
        {"temporary files changed",
         [](Pair& pair) {
             for (const auto& name : own_files(pair.dir.path()))
                 if (name.rfind("bank0_flash.", 0) != 0) overwrite_at(pair.dir.file(name), 0, "z");
         },
         false},
        {"the record of other files", [](Pair&) {}, true},
        {"a record put back once its replacement was finished",
         [](Pair& pair) {
             const fs::path record = temporary_name(pair.name);
             const std::string text = read_text(record);
             {
                 auto group = FileGroup::settle(pair.name, pair.paths);
             }
             ASSERT_FALSE(fs::exists(record));
             std::ofstream(record) << text;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pair pair;
        ASSERT_TRUE(pair.killed_after_record());
        c.change(pair);
        const auto before = pair.now();
        auto paths = pair.paths;
        if (c.other_files) std::swap(paths[0], paths[1]);
        {
            auto group = FileGroup::settle(pair.name, paths);
        }
        EXPECT_TRUE(pair.now() == before) << "a file was written";
        EXPECT_TRUE(own_files(pair.dir.path()).empty());
    }
}

// The record of a replacement as the version before wrote it: the same lines, with sums taken a
// byte at a time (FNV-1a).
std::string record_of_the_version_before(const std::string& name,
                                         const std::vector<std::string>& paths,
                                         const std::vector<GroupRecordEntry>& entries)
{
    auto fnv = [](std::string_view bytes) {
        std::uint64_t sum = 0xcbf29ce484222325ull;
        for (const unsigned char c : bytes) sum = (sum ^ c) * 0x100000001b3ull;
        return sum;
    };
    std::string all = name;
    for (const auto& path : paths) all += '\0' + path;
    std::string text = "vexillo file group 1\n" + std::to_string(fnv(all)) + ' ' +
        std::to_string(entries.size()) + '\n';
    const char* const ways[] = {"rename", "overwrite", "create"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        const std::string copy =
            read_text(temporary_name(paths[i]) + (e.index > 0 ? std::to_string(e.index) : ""));
        for (const auto& word :
             {std::string(ways[static_cast<int>(e.way)]), std::to_string(e.index),
              std::to_string(e.size), std::to_string(fnv(copy)), std::to_string(e.copy.device),
              std::to_string(e.copy.inode), std::to_string(e.target.device)})
            text += word + ' ';
        text += std::to_string(e.target.inode) + '\n';
    }
    return text + "end " + std::to_string(fnv(text)) + '\n';
}

TEST(FileGroup, ARecordOfTheVersionBeforeIsUndone)
{
    // A replacement killed once its record stood, its record then put as the version before
    // wrote it: the next group takes it for one that a kill left unfinished, writes no file
    // from it, and removes it and the temporary files.
    Pair pair;
    ASSERT_TRUE(pair.killed_after_record());
    const std::string record = temporary_name(pair.name);
    const auto entries = read_group_record(read_text(record), pair.name, pair.paths);
    ASSERT_TRUE(entries);
    for (const auto& e : *entries) ASSERT_EQ(e.way, GroupWay::rename);
    std::ofstream(record, std::ios::trunc)
        << record_of_the_version_before(pair.name, pair.paths, *entries);
    const auto before = pair.now();
    {
        auto group = FileGroup::settle(pair.name, pair.paths);
    }
    EXPECT_TRUE(pair.now() == before) << "a file was written";
    EXPECT_TRUE(own_files(pair.dir.path()).empty());
}

TEST(FileGroup, AFileMadeThroughADanglingLinkIsNeverOneThatCameToStandThere)
{
    // The files are symbolic links to files that do not exist yet, which the replacement makes.
    // Killed once its record stands, it is finished by the next group, also where the kill left
    // a file half made (this user's, holding the start of the new bytes). A file that another
    // user put where a link points meanwhile is not written.
    for (const bool planted : {false, true}) {
        SCOPED_TRACE(planted ? "another user's file where a link points" : "killed alone");
        if (planted && ::geteuid() != 0) GTEST_SKIP() << "needs root, for another user's file";
        test::TempDir dir, elsewhere;
        const std::string name = dir.file("bank0_flash");
        const std::vector<std::string> paths = {name + "0", name + "1"};
        const std::vector<fs::path> targets = {elsewhere.path() / "0", elsewhere.path() / "1"};
        for (std::size_t i = 0; i < 2; ++i) fs::create_symlink(targets[i], paths[i]);
        const std::string b(256 << 10, 'b');
        const std::string record = temporary_name(name);
        std::mt19937 random(77);
        bool caught = false;
        for (int attempt = 0; attempt < 200 && !caught; ++attempt) {
            {
                auto group = FileGroup::settle(name, paths);
            }
            for (const auto& target : targets) fs::remove(target);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::alarm(30);
                auto group = FileGroup::settle(name, paths);
                ::_exit(group && group->replace({b, b}).ok() ? 0 : 1);
            }
            struct stat st {};
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while ((::lstat(record.c_str(), &st) != 0 || st.st_size == 0) &&
                   std::chrono::steady_clock::now() < until &&
                   ::waitpid(pid, nullptr, WNOHANG) == 0) {
            }
            if (!planted) std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            caught = ::lstat(record.c_str(), &st) == 0 && st.st_size > 0 &&
                own_files(dir.path()).size() > 1 && (!planted || !fs::exists(targets[1]));
        }
        ASSERT_TRUE(caught) << "no kill caught the replacement with its record";
        if (planted) {
            std::ofstream(targets[1]) << "theirs";
            ASSERT_EQ(::chown(targets[1].c_str(), test::kNobody, test::kNoGroup), 0);
        }
        {
            auto group = FileGroup::settle(name, paths);
        }
        EXPECT_TRUE(fs::is_symlink(paths[0]) && fs::is_symlink(paths[1]));
        if (planted) {
            EXPECT_TRUE(read_text(targets[1]) == "theirs") << "another user's file was written";
        } else {
            EXPECT_TRUE(read_text(targets[0]) == b && read_text(targets[1]) == b)
                << "the files hold " << read_text(targets[0]).size() << " and "
                << read_text(targets[1]).size() << " bytes";
            EXPECT_TRUE(own_files(dir.path()).empty());
        }
    }
}

TEST(FileGroup, WhatStandsAtTheRecordsNameIsNeitherOpenedNorRemoved)
{
    for (const auto& c : foreign_things()) {
        SCOPED_TRACE(c.what);
        Pair pair;
        const fs::path at =
            c.at_temp_name ? fs::path(temporary_name(pair.name)) : fs::path(pair.name + ".tmp");
        c.make(at, pair.elsewhere.path());
        const Standing before = Standing::at(at);
        const Standing elsewhere = Standing::at(pair.elsewhere.path());
        for (const std::string* bytes : {&pair.b, &pair.a}) {
            const auto outcome = test::run_in_child(
                [&] {
                    auto group = FileGroup::settle(pair.name, pair.paths);
                    return group && group->replace({*bytes, *bytes}).ok();
                },
                {.time_limit = 10});
            EXPECT_TRUE(outcome.ok()) << outcome.describe();
            EXPECT_TRUE(pair.now() == (std::vector<std::string>{*bytes, *bytes}));
            EXPECT_EQ(Standing::at(at), before);
            EXPECT_EQ(Standing::at(pair.elsewhere.path()), elsewhere);
            EXPECT_EQ(entries(pair.dir.path()), 3u) << "the files and what stood there, no more";
        }
    }
}

TEST(RegularFileOpen, OpensFilesAndRefusesFoldersFifosDevicesAndSockets)
{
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
