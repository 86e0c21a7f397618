// Where a BootROM or AppROM goes, and the copy itself: zero fill and cut, flash pairs, the
// AppROM checksum patch, sources that must leave the target as it was, and box files written in
// place.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "launch/rom_install.h"
#include "support/box_fixture.h"
#include "support/child_process.h"
#include "unit/wtv/wtv_test_util.h"
#include "wtv/box_paths.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::build_image;
using test::Bytes;
using test::ImageLayout;
using test::read_bytes;
using test::write_bytes;

// Flash sizes passed as InstallTarget's third member; a copy is padded with zeros or cut to this
// size, and a flash pair splits that size into two files of half as much.
constexpr std::uint32_t k2MiB = 0x200000;
constexpr std::uint32_t k4MiB = 0x400000;
// With single the copy is written to the target path itself; with flash_pair it goes to that path
// with 0 and with 1 appended.
constexpr BuildLayout single = BuildLayout::single;
constexpr BuildLayout pair = BuildLayout::flash_pair;

// An AppROM image: its header's own base address counts, so its ROMFS lies where it says.
ImageLayout approm_layout()
{
    ImageLayout layout;
    layout.entry_hi = 0x12345678;
    layout.base_address = 0x9F000000;
    return layout;
}

TEST(InstallTarget, BootROMGoesToTheChosenEntryTheFirstOrADevBoxsFlash)
{
    const std::vector<std::string> ab = {"a.o", "b.o"};
    // A selected name among the entries is used. A name that is not among them falls back to the
    // first entry: c.o, the empty name, and bootrom_flash on a dev box that has entries. Only
    // wtv1dev with no entries gets its nvram flash pair. No target comes back for a box with no
    // entries, an unknown box, or a box name of "..".
    struct Case {
        std::string box;
        std::vector<std::string> entries;
        std::string selected;
        std::optional<InstallTarget> target;
    } cases[] = {
        {"wtv1sony",
         {"bootrom.o"},
         "bootrom.o",
         InstallTarget{"/m/roms/wtv1sony/bootrom.o", single, k2MiB}},
        {"wtv1sony", ab, "b.o", InstallTarget{"/m/roms/wtv1sony/b.o", single, k2MiB}},
        {"wtv1sony", ab, "c.o", InstallTarget{"/m/roms/wtv1sony/a.o", single, k2MiB}},
        {"wtv1sony", ab, "", InstallTarget{"/m/roms/wtv1sony/a.o", single, k2MiB}},
        {"wtv1dev", ab, "bootrom_flash", InstallTarget{"/m/roms/wtv1dev/a.o", single, k2MiB}},
        {"wtv1dev",
         {},
         "bootrom_flash",
         InstallTarget{"/m/nvram/wtv1dev/bootrom_flash", pair, k2MiB}},
        {"wtv1sony", {}, "bootrom.o", std::nullopt},
        {"wtv1devx", {}, "", std::nullopt},
        {"..", {"bootrom.o"}, "bootrom.o", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bootrom_install_target("/m", c.box, c.entries, c.selected), c.target) << c.box;

    // The BIOS sets a and b with the ROM entries a.o, b.o and the SSID ROM.
    const auto machine = test::box_machine("wtv1sony", {{"a", "A"}, {"b", "B"}},
                                           {{"a.o", {}}, {"b.o", {}}, {"ds2401.bin", {}}});
    // a.o and b.o are kept in order and ds2401.bin is dropped, so the result equals the ab list
    // the first table uses.
    EXPECT_EQ(bootrom_rom_entries(machine), ab);
}

TEST(InstallTarget, AppROMFlashPairOfTheChosenBootROMSizedByTheBox)
{
    // Index 0 names the box's own nvram folder and index n names box_n. wtv2pal and wtv1dev get 4
    // MiB while wtv1devx gets 2 MiB. An empty MAME folder gives a path from the root, and a box
    // name holding a slash gives no target.
    struct Case {
        std::string mame_dir, box;
        std::size_t index;
        std::optional<InstallTarget> target;
    } cases[] = {
        {"/m", "wtv1sony", 0, InstallTarget{"/m/nvram/wtv1sony/bank0_flash", pair, k2MiB}},
        {"/m", "wtv1sony", 2, InstallTarget{"/m/nvram/wtv1sony_2/bank0_flash", pair, k2MiB}},
        {"/m", "wtv2pal", 0, InstallTarget{"/m/nvram/wtv2pal/bank0_flash", pair, k4MiB}},
        {"/m", "wtv1dev", 1, InstallTarget{"/m/nvram/wtv1dev_1/bank0_flash", pair, k4MiB}},
        {"/m", "wtv1devx", 0, InstallTarget{"/m/nvram/wtv1devx/bank0_flash", pair, k2MiB}},
        {"", "wtv1sony", 0, InstallTarget{"/nvram/wtv1sony/bank0_flash", pair, k2MiB}},
        {"/m", "a/b", 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(approm_install_target(c.mame_dir, c.box, c.index), c.target) << c.box;
}

TEST(ChecksumPatch, WritesOnlyNonZeroValuesThatLieInsideTheCopy)
{
    Bytes image(64, 0xEE);
    BuildInfo info;
    info.computed_code_checksum = 0x11223344;
    info.computed_romfs_checksum = 0x55667788;
    // The code checksum lands at offset 8 and the ROMFS checksum in the four bytes before
    // romfs_offset, here 60 to 63.
    info.romfs_offset = 64;
    patch_computed_checksums(image, info);
    EXPECT_EQ(test::get_be32(image, 8), 0x11223344u);
    EXPECT_EQ(test::get_be32(image, 60), 0x55667788u);

    Bytes untouched(64, 0xEE);
    info.computed_code_checksum = 0;
    info.romfs_offset = 68;  // past the copy's end
    // The code checksum is zero and the ROMFS slot would be 64 to 67, past a 64-byte copy, so
    // nothing is written and every byte stays 0xEE.
    patch_computed_checksums(untouched, info);
    EXPECT_EQ(untouched, Bytes(64, 0xEE));
}

// Sources are written into a temporary folder and targets are named under its mame subfolder,
// which the tests do not create, so install_build_image makes the folders it needs.
class Install : public ::testing::Test {
protected:
    std::string source(const Bytes& bytes, const std::string& name = "source.o")
    {
        const std::string path = dir.file(name);
        write_bytes(path, bytes);
        return path;
    }
    std::string target(const std::string& name) const
    {
        return (dir.path() / "mame" / name).string();
    }

    test::TempDir dir;
};

TEST_F(Install, AShortSourceIsZeroFilledAndALongOneCut)
{
    const Bytes one_mib = build_image(ImageLayout{.size = 0x100000, .romfs_end = 0x100000});
    const std::string rom = target("roms/wtv1sony/bootrom.o");
    // A 1 MiB image in a 2 MiB single slot comes back as the image followed by 1 MiB of zeros.
    ASSERT_TRUE(install_build_image(source(one_mib), {rom, single, k2MiB}, ChecksumPatch::none));
    Bytes expected = one_mib;
    expected.resize(k2MiB, 0);
    EXPECT_EQ(read_bytes(rom), expected);

    const Bytes three_mib = build_image(ImageLayout{.size = 0x300000, .seed = 3});
    // A 3 MiB image installed over the same target keeps only its first 2 MiB and replaces the
    // earlier padded copy.
    ASSERT_TRUE(install_build_image(source(three_mib), {rom, single, k2MiB}, ChecksumPatch::none));
    EXPECT_EQ(read_bytes(rom), Bytes(three_mib.begin(), three_mib.begin() + k2MiB));
}

TEST_F(Install, AFlashPairHoldsAlternateWordsInHalvesOfTheFlashSize)
{
    const Bytes image = build_image(ImageLayout{});
    const std::string base = target("nvram/wtv1dev/bootrom_flash");
    ASSERT_TRUE(install_build_image(source(image), {base, pair, k2MiB}, ChecksumPatch::none));
    // split_halves takes alternate words of the image as the two files' expected bytes; a 2 MiB
    // flash puts 1 MiB in each.
    const auto [half0, half1] = test::split_halves(image);
    EXPECT_EQ(read_bytes(base + "0"), half0);
    EXPECT_EQ(read_bytes(base + "1"), half1);
    EXPECT_EQ(half0.size(), 0x100000u);

    // A PAL box's AppROM: 4 MiB, 2 MiB in each file, the image's 2 MiB followed by zeros.
    const Bytes approm = build_image(approm_layout());
    const std::string pal = target("nvram/wtv2pal/bank0_flash");
    ASSERT_TRUE(install_build_image(source(approm), {pal, pair, k4MiB}, ChecksumPatch::computed));
    Bytes padded = approm;
    padded.resize(k4MiB, 0);
    const auto [pal0, pal1] = test::split_halves(padded);
    EXPECT_EQ(read_bytes(pal + "0"), pal0);
    EXPECT_EQ(read_bytes(pal + "1"), pal1);
}

TEST_F(Install, AnAppROMCopyGetsTheSourcesComputedChecksums)
{
    ImageLayout wrong = approm_layout();
    // Both checksums are built wrong, so the copy matches the good build only if both are patched
    // from values computed on the source.
    wrong.good_code_checksum = false;
    wrong.good_romfs_checksum = false;
    const Bytes image = build_image(wrong);
    const std::string path = source(image);
    const Bytes good = build_image(approm_layout());
    // The wrong build must differ from the good one at this word, or a missing patch would go
    // unseen.
    ASSERT_NE(test::get_be32(image, 0x1FFFFC), test::get_be32(good, 0x1FFFFC));
    const std::string base = target("nvram/wtv1sony/bank0_flash");
    ASSERT_TRUE(install_build_image(path, {base, pair, k2MiB}, ChecksumPatch::computed));
    const auto [half0, half1] = test::split_halves(good);
    EXPECT_EQ(read_bytes(base + "0"), half0);
    EXPECT_EQ(read_bytes(base + "1"), half1);
    EXPECT_EQ(read_bytes(path), image);  // the source is unchanged

    // A BootROM copy is never patched.
    const std::string rom = target("roms/wtv1sony/bootrom.o");
    // With ChecksumPatch::none the wrong checksums survive, and the copy equals the source byte
    // for byte.
    ASSERT_TRUE(install_build_image(path, {rom, single, k2MiB}, ChecksumPatch::none));
    EXPECT_EQ(read_bytes(rom), image);
}

TEST_F(Install, AnImageWithoutROMFSGetsOnlyTheCodeChecksum)
{
    ImageLayout layout = approm_layout();
    // With no ROMFS end there is no ROMFS checksum to write, and the code checksum is built wrong
    // so that its patch shows.
    layout.romfs_end = std::nullopt;
    layout.good_code_checksum = false;
    const Bytes image = build_image(layout);
    const std::string base = target("nvram/wtv1sony/bank0_flash");
    ASSERT_TRUE(install_build_image(source(image), {base, pair, k2MiB}, ChecksumPatch::computed));
    Bytes expected = image;
    // The expected copy is the source with only the word at offset 8 replaced by the code checksum
    // that the helper computes over the source.
    test::put_be32(expected, 8, test::sum_be32(image, 0, 0x1000, 2));
    const auto [half0, half1] = test::split_halves(expected);
    EXPECT_EQ(read_bytes(base + "0"), half0);
    EXPECT_EQ(read_bytes(base + "1"), half1);
}

TEST_F(Install, ASourceThatCannotBeReadLeavesTheTargetAsItWas)
{
    const std::string rom = target("roms/wtv1sony/bootrom.o");
    const std::string base = target("nvram/wtv1sony/bank0_flash");
    const Bytes old_rom(1000, 0xAB);
    // The comma expression creates the ROM folder before it names the file to write.
    write_bytes((fs::create_directories(fs::path(rom).parent_path()), rom), old_rom);
    fs::create_directories(fs::path(base).parent_path());
    write_bytes(base + "0", Bytes(10, 1));
    write_bytes(base + "1", Bytes(10, 2));

    const fs::path fifo = dir.path() / "fifo.o";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socket = dir.path() / "socket.o";
    test::make_unopenable(socket);
    const fs::path folder = dir.path() / "folder.o";
    fs::create_directory(folder);
    // The bad sources are a missing path, a FIFO, a socket that cannot be opened, a folder and
    // /dev/zero; each must fail for both layouts without touching the targets.
    for (const std::string& bad : std::vector<std::string>{
             dir.file("missing.o"), fifo.string(), socket.string(), folder.string(), "/dev/zero"}) {
        EXPECT_FALSE(install_build_image(bad, {rom, single, k2MiB}, ChecksumPatch::none)) << bad;
        EXPECT_FALSE(install_build_image(bad, {base, pair, k2MiB}, ChecksumPatch::computed)) << bad;
        EXPECT_EQ(read_bytes(rom), old_rom) << bad;
        EXPECT_EQ(read_bytes(base + "0"), Bytes(10, 1)) << bad;
        EXPECT_EQ(read_bytes(base + "1"), Bytes(10, 2)) << bad;
    }
    // Nothing was left beside the targets.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(rom).parent_path()), {}), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(base).parent_path()), {}), 2);
}

TEST_F(Install, ATargetFolderThatCannotBeMadeWritesNothing)
{
    const Bytes image = build_image(ImageLayout{});
    write_bytes(dir.file("mame"), {});  // a file where the MAME folder should be
    const InstallTarget rom{target("roms/wtv1sony/bootrom.o"), single, k2MiB};
    EXPECT_FALSE(install_build_image(source(image), rom, ChecksumPatch::none));
    // The failed install leaves the blocking file as it was, not replaced by a folder.
    EXPECT_TRUE(fs::is_regular_file(dir.file("mame")));
}

TEST_F(Install, AHugeSourceIsReadOnlyAsFarAsTheCopyNeeds)
{
    const std::string huge = dir.file("huge.bin");
    const Bytes image = build_image(approm_layout());
    write_bytes(huge, image);
    // Only the first k2MiB bytes reach the pair, and they equal the image, so the rest of the
    // gigabyte has no part in the result.
    ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 30), 0);  // 1 GiB, sparse past the image
    const std::string base = target("nvram/wtv1sony/bank0_flash");
    ASSERT_TRUE(install_build_image(huge, {base, pair, k2MiB}, ChecksumPatch::computed));
    const auto [half0, half1] = test::split_halves(image);
    EXPECT_EQ(read_bytes(base + "0"), half0);
    EXPECT_EQ(read_bytes(base + "1"), half1);
}

TEST_F(Install, AnImageInstalledOverItselfIsReadBeforeItIsReplaced)
{
    const Bytes one_mib = build_image(ImageLayout{.size = 0x100000, .romfs_end = 0x100000});
    const std::string rom = target("roms/wtv1sony/bootrom.o");
    fs::create_directories(fs::path(rom).parent_path());
    write_bytes(rom, one_mib);
    // Source and target are one path; the result is the old 1 MiB padded to 2 MiB.
    ASSERT_TRUE(install_build_image(rom, {rom, single, k2MiB}, ChecksumPatch::none));
    Bytes expected = one_mib;
    expected.resize(k2MiB, 0);
    EXPECT_EQ(read_bytes(rom), expected);
}

// A box file where a rename would fail or change what the file is: each file of the target, a
// single ROM and a flash pair, is set up by `make`, installed over, and checked by `check`.
struct InPlaceCase {
    const char* what;
    bool as_nobody;  // installs as the user nobody (the tests run as root here)
    // make runs once for each target file and gets a second temporary folder for names that lie
    // outside the tree; check gets the bytes that file should hold after both installs.
    std::function<void(const fs::path& file, const fs::path& elsewhere)> make;
    std::function<void(const fs::path& file, const fs::path& elsewhere, const Bytes& expected)>
        check;
};

// The inode, owner, group, mode and link count of a file, compared before and after an install to
// tell a write in place from a new file put in its place.
struct FileState {
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    static FileState of(const fs::path& path)
    {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // stat follows symlinks, so a link reports the file it points at. Masking with 07777 keeps
        // the permission, set-id and sticky bits and drops the file type. On failure the check
        // fails and the zeroed fields are returned.
        return {st.st_ino, st.st_uid, st.st_gid, st.st_mode & 07777, st.st_nlink};
    }
};

TEST_F(Install, BoxFilesAreWrittenInPlaceWhereARenameWouldChangeThem)
{
    const InPlaceCase cases[] = {
        {"a writable file in a folder its user may not write", true,
         [](const fs::path& file, const fs::path&) {
             // Run as nobody with the folder at 0555, no new entry can be made beside the file, so
             // only writing into the existing 0666 file can succeed.
             write_bytes(file, Bytes(100, 0xAB));
             ::chmod(file.c_str(), 0666);
             ::chmod(file.parent_path().c_str(), 0555);
         },
         [](const fs::path& file, const fs::path&, const Bytes& expected) {
             EXPECT_EQ(read_bytes(file), expected);
             EXPECT_EQ(FileState::of(file).mode, 0666u);
         }},
        {"a file of two names", false,
         [](const fs::path& file, const fs::path& elsewhere) {
             // The second name lives in the other folder; a new file renamed into place would
             // leave that name on the old bytes, so both names must show the new ones.
             write_bytes(file, Bytes(100, 0xAB));
             fs::create_hard_link(file, elsewhere / file.filename());
         },
         [](const fs::path& file, const fs::path& elsewhere, const Bytes& expected) {
             EXPECT_EQ(read_bytes(file), expected);
             EXPECT_EQ(read_bytes(elsewhere / file.filename()), expected);
             EXPECT_EQ(FileState::of(file).links, 2u);
         }},
        {"a link to a missing file", false,
         [](const fs::path& file, const fs::path& elsewhere) {
             // The link points at a file that does not exist yet; the install must create it
             // through the link and leave the link as a symlink.
             fs::create_symlink(elsewhere / file.filename(), file);
         },
         [](const fs::path& file, const fs::path& elsewhere, const Bytes& expected) {
             EXPECT_TRUE(fs::is_symlink(file));
             EXPECT_EQ(read_bytes(elsewhere / file.filename()), expected);
         }},
        {"another user's file, installed by root", false,
         [](const fs::path& file, const fs::path&) {
             // Root installs over a file and folder owned by nobody; the owner and the 0640 mode
             // must stay as they were.
             write_bytes(file, Bytes(100, 0xAB));
             ::chmod(file.c_str(), 0640);
             ASSERT_EQ(::chown(file.c_str(), test::kNobody, test::kNoGroup), 0);
             ASSERT_EQ(::chown(file.parent_path().c_str(), test::kNobody, test::kNoGroup), 0);
         },
         [](const fs::path& file, const fs::path&, const Bytes& expected) {
             EXPECT_EQ(read_bytes(file), expected);
             const FileState state = FileState::of(file);
             EXPECT_EQ(state.owner, test::kNobody);
             EXPECT_EQ(state.mode, 0640u);
         }},
        {"a file of a group its user may not give", true,
         [](const fs::path& file, const fs::path&) {
             // The file is nobody's but in group 0, and nobody owns the folder, so a rename could
             // happen there; the group must still be 0 afterwards.
             write_bytes(file, Bytes(100, 0xAB));
             ::chmod(file.c_str(), 0664);
             ASSERT_EQ(::chown(file.c_str(), test::kNobody, 0), 0);
             ASSERT_EQ(::chown(file.parent_path().c_str(), test::kNobody, test::kNoGroup), 0);
         },
         [](const fs::path& file, const fs::path&, const Bytes& expected) {
             EXPECT_EQ(read_bytes(file), expected);
             EXPECT_EQ(FileState::of(file).group, 0u);
         }},
    };
    // The chown calls and dropping to nobody in the child both need root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, for files of another user";
    const Bytes image = build_image(ImageLayout{.size = 0x100000, .romfs_end = 0x100000});
    Bytes padded = image;
    padded.resize(k2MiB, 0);
    const auto [half0, half1] = test::split_halves(padded);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir root, elsewhere;
        ::chmod(root.path().c_str(), 0755);
        const std::string source = root.file("source.o");
        write_bytes(source, image);
        ::chmod(source.c_str(), 0644);
        const fs::path rom = root.path() / "mame/roms/wtv1sony/bootrom.o";
        const fs::path pair = root.path() / "mame/nvram/wtv1sony/bank0_flash";
        // The three targets and the bytes each should hold: the single ROM padded to 2 MiB and the
        // two halves of that padded image.
        const std::vector<std::pair<fs::path, Bytes>> files = {
            {rom, padded}, {pair.string() + "0", half0}, {pair.string() + "1", half1}};
        for (const auto& [file, bytes] : files) fs::create_directories(file.parent_path());
        for (const auto& [file, bytes] : files) c.make(file, elsewhere.path());
        std::map<fs::path, std::size_t> beside;  // entries of each folder before
        for (const auto& [file, bytes] : files)
            beside[file.parent_path()] =
                std::distance(fs::directory_iterator(file.parent_path()), {});
        // fs::exists follows links, so the dangling link case records no inode and is judged by
        // check alone.
        std::map<fs::path, ino_t> inodes;
        for (const auto& [file, bytes] : files)
            if (fs::exists(file)) inodes[file] = FileState::of(file).inode;

        // Both installs run in a child, so a case can drop to nobody without changing this
        // process; the child reports whether both succeeded.
        const auto outcome = test::run_in_child(
            [&] {
                return install_build_image(source, {rom.string(), BuildLayout::single, k2MiB},
                                           ChecksumPatch::none)
                           .ok() &&
                    install_build_image(source, {pair.string(), BuildLayout::flash_pair, k2MiB},
                                        ChecksumPatch::none)
                        .ok();
            },
            {.as_nobody = c.as_nobody});
        if (outcome.kind == test::ChildOutcome::cannot_drop_root)
            GTEST_SKIP() << "cannot drop root privileges here";
        EXPECT_TRUE(outcome.ok()) << outcome.describe();
        for (const auto& [file, bytes] : files) {
            SCOPED_TRACE(file.filename().string());
            c.check(file, elsewhere.path(), bytes);
            if (inodes.count(file)) {
                // An unchanged inode shows the file was written in place.
                EXPECT_EQ(FileState::of(file).inode, inodes[file]);
            }
        }
        // Unchanged entry counts show that no extra or temporary file was left in any target
        // folder.
        for (const auto& [folder, count] : beside)
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), static_cast<long>(count))
                << folder;
    }
}

}  // namespace
}  // namespace vx
