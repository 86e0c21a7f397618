// Files replaced whole (written beside, then renamed) and the open that takes only regular files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/fd.h"
#include "platform/staged_file.h"
#include "support/box_fixture.h"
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

    auto staged = StagedFile::write(target.string(), "new contents", true);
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
    std::ofstream(dir.path() / "bank0_flash1.tmp") << "half a fla";
    auto staged = StagedFile::write(target.string(), "new");
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(staged->temp_path(), (dir.path() / "bank0_flash1.tmp").string());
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
    ASSERT_TRUE(replace_file_atomically(link.string(), "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_text(real), "new");

    const fs::path folder = dir.path() / "folder";
    fs::create_directory(folder);
    EXPECT_FALSE(replace_file_atomically(folder.string(), "x"));
    EXPECT_TRUE(fs::is_directory(folder));

    const fs::path fresh = dir.path() / "missing" / "ds2401.bin";
    EXPECT_FALSE(replace_file_atomically(fresh.string(), "x"));  // its folder is not made here
    EXPECT_EQ(entries(dir.path()), 3u);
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
