// The selected box's BootROM, AppROM and SSID choices: what the examination finds in fixture
// MAME folders, and what the window is to show of it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "launch/box_choice_decisions.h"
#include "launch/verification.h"
#include "support/box_fixture.h"
#include "support/fifo_watch.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::box_machine;
using test::box_results;
using test::Bytes;
using test::good_ssid;
using test::make_image;
using test::MameFolder;
using test::RomEntry;
using test::ssid_item;
using test::write_file;
using test::write_flash_pair;

using S = BuildVerifyState;
using Q = SSIDVerifyState;

// A ROM entry in the serial_id region. The tests below expect such an entry to name the box's SSID
// file and never to be offered as a BootROM.
const RomEntry kSerialRom{"ds2401.bin", "serial_id"};

// Flips the lowest bit of the top byte, where the SSID keeps its CRC, so the stored CRC no longer
// matches. For example, a top byte of 0x65 becomes 0x64.
std::uint64_t with_bad_crc(std::uint64_t raw) { return raw ^ (std::uint64_t{0x01} << 56); }

// ---------------------------------------------------------------- BootROM choices

TEST(GetBootROMs, OffersOnlyBootROMEntriesInMAMEOrderWithBIOSSetLabels)
{
    MameFolder mame;
    // Entries are picked by file name, not by region. extra.o lies in the bootrom region but is
    // left out, and foo.o is left out although a BIOS set named foo exists. The nameless entry
    // must be skipped without stopping the list.
    const auto machine = box_machine("wtv1sony", {{"bootrom_b", "Build B"}, {"foo", "Foo"}},
                                     {kSerialRom,
                                      {"bootrom.o", "bootrom"},
                                      {"extra.o", "bootrom"},
                                      {"bootrom_b.o", "bootrom"},
                                      {"foo.o", "serial_id"},
                                      {std::nullopt, std::nullopt}});
    // Only bootrom.o and extra.o get images. bootrom_b.o stays absent so it reports ImageMissing,
    // and extra.o shows that an image on disk does not make an entry a BootROM.
    write_file(mame.rom("wtv1sony", "bootrom.o"), make_image(test::bootrom_image()));
    write_file(mame.rom("wtv1sony", "extra.o"), make_image(test::bootrom_image()));

    // The config here lists no machines; the machine is handed in directly, so only the config's
    // paths matter.
    const auto items = get_bootroms(mame.config({}).persistent_config.paths, {}, machine);

    ASSERT_EQ(items.size(), 2u);
    // 7181 is the build number of the fixture's BootROM image. The label is empty because no BIOS
    // set is named after bootrom.o's stem.
    EXPECT_EQ(items[0], (VerifiableBuildItem{"7181", "bootrom.o", "", S::Valid}));
    // A missing image has no build number, so its text is empty; the label still comes from the
    // bootrom_b set.
    EXPECT_EQ(items[1], (VerifiableBuildItem{"", "bootrom_b.o", "Build B", S::ImageMissing}));
}

TEST(GetBootROMs, BootromLabelComesFromItsBIOSSetAndTheLaterSetWins)
{
    MameFolder mame;
    // Two BIOS sets share the name bootrom, and the expectation is that the second one's
    // description labels bootrom.o.
    const auto machine =
        box_machine("wtv2sony", {{"bootrom", "First"}, {"bootrom", "Second"}}, {{"bootrom.o", {}}});
    const auto items = get_bootroms(mame.config({}).persistent_config.paths, {}, machine);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "Second");
}

// Each image carries up to two faults, so the expected state shows which check runs first. Both
// checksum checks come before the base address check, and the build number is read even when a
// check fails.
TEST(GetBootROMs, ImageStatesFirstFailingCheckDecides)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        BuildVerifyState state;
        std::string build_number_text;
    };
    auto image = [](test::ImageSpec shape) {
        return [shape](const fs::path& p) { write_file(p, make_image(shape)); };
    };
    // An AppROM image in the BootROM's file fails only its base address; its build number 2046 is
    // still reported.
    test::ImageSpec approm_in_place = test::approm_image();
    test::ImageSpec bad_code_and_base = test::approm_image();
    bad_code_and_base.good_code_checksum = false;
    test::ImageSpec bad_romfs = test::bootrom_image();
    bad_romfs.good_romfs_checksum = false;
    test::ImageSpec bad_romfs_and_base = test::approm_image();
    bad_romfs_and_base.good_romfs_checksum = false;
    // An image without a ROMFS is still valid, so a missing ROMFS is not a fault; build 105 shows
    // that its own number is read.
    test::ImageSpec no_romfs = test::bootrom_image();
    no_romfs.with_romfs = false;
    no_romfs.build_number = 105;

    const std::vector<Case> cases = {
        {"good image", image(test::bootrom_image()), S::Valid, "7181"},
        {"no ROMFS", image(no_romfs), S::Valid, "105"},
        {"AppROM in the BootROM's place", image(approm_in_place), S::BaseAddressIncorrect, "2046"},
        {"bad code checksum and base", image(bad_code_and_base), S::CodeChecksumMismatch, "2046"},
        {"bad ROMFS checksum", image(bad_romfs), S::RomfsChecksumMismatch, "7181"},
        {"bad ROMFS checksum and base", image(bad_romfs_and_base), S::RomfsChecksumMismatch,
         "2046"},
        {"empty file", [](const fs::path& p) { write_file(p, {}); }, S::BaseAddressIncorrect, "0"},
        {"missing", [](const fs::path&) {}, S::ImageMissing, ""},
        {"cannot be opened", [](const fs::path& p) { test::make_unopenable(p); }, S::ParseError,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MameFolder mame;
        // The box's ROM folder exists in every case, so "missing" means that only the file itself
        // is absent.
        fs::create_directories(mame.rom("wtv1phil", ""));
        c.make(mame.rom("wtv1phil", "bootrom.o"));
        const auto items = get_bootroms(mame.config({}).persistent_config.paths, {},
                                        box_machine("wtv1phil", {}, {{"bootrom.o", {}}}));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].state, c.state);
        EXPECT_EQ(items[0].build_number_text, c.build_number_text);
    }
}

// A dev box with no BootROM entry offers its bootrom_flash pair instead. The last cases show that
// only names such as wtv1dev and wtv2dev get this fallback; wtv1devx, wtvdev and a retail name do
// not.
TEST(GetBootROMs, DevBoxFallsBackToItsBootROMFlash)
{
    struct Case {
        const char* what;
        std::string box;
        std::vector<RomEntry> roms;
        std::function<void(const MameFolder&, const fs::path&)> make;
        std::vector<VerifiableBuildItem> expected;
    };
    // The flash base path lies in the box's nvram folder; write_flash_pair writes its halves as
    // that path with "0" and "1" appended, which the removals below rely on.
    const auto flash = [](const MameFolder& m, const std::string& box) {
        return m.nvram(box, "bootrom_flash");
    };
    const auto both = [](const MameFolder&, const fs::path& base) {
        write_flash_pair(base, make_image(test::bootrom_image()));
    };
    const auto half0_only = [](const MameFolder&, const fs::path& base) {
        write_flash_pair(base, make_image(test::bootrom_image()));
        fs::remove(base.string() + "1");
    };
    const auto half1_only = [](const MameFolder&, const fs::path& base) {
        write_flash_pair(base, make_image(test::bootrom_image()));
        fs::remove(base.string() + "0");
    };
    // Half 0 is good, but half 1 cannot be opened; that gives ParseError rather than
    // FlashHalfMissing.
    const auto half_unopenable = [](const MameFolder&, const fs::path& base) {
        write_flash_pair(base, make_image(test::bootrom_image()));
        fs::remove(base.string() + "1");
        test::make_unopenable(base.string() + "1");
    };
    const auto nothing = [](const MameFolder&, const fs::path&) {};
    // Every flash item has the same value and label, and only its build number and state vary.
    const auto flash_item = [](std::string build, BuildVerifyState state) {
        return VerifiableBuildItem{std::move(build), "bootrom_flash", "BootROM Flash Build", state};
    };

    // A dev box with a real BootROM entry lists that entry alone, even though a good flash pair is
    // present.
    const std::vector<Case> cases = {
        {"good flash pair", "wtv1dev", {kSerialRom}, both, {flash_item("7181", S::Valid)}},
        {"no ROM list at all", "wtv2dev", {}, both, {flash_item("7181", S::Valid)}},
        {"only half 0", "wtv1dev", {kSerialRom}, half0_only, {flash_item("", S::FlashHalfMissing)}},
        {"only half 1", "wtv1dev", {kSerialRom}, half1_only, {flash_item("", S::FlashHalfMissing)}},
        {"neither half", "wtv1dev", {kSerialRom}, nothing, {flash_item("", S::FlashMissing)}},
        {"a half that cannot be opened",
         "wtv1dev",
         {kSerialRom},
         half_unopenable,
         {flash_item("", S::ParseError)}},
        {"dev box with a ROM entry",
         "wtv1dev",
         {kSerialRom, {"bootrom.o", {}}},
         both,
         {VerifiableBuildItem{"", "bootrom.o", "", S::ImageMissing}}},
        {"not quite a dev box", "wtv1devx", {kSerialRom}, both, {}},
        {"no digits", "wtvdev", {kSerialRom}, both, {}},
        {"a retail box", "wtv1sony", {kSerialRom}, both, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MameFolder mame;
        c.make(mame, flash(mame, c.box));
        const auto items = get_bootroms(mame.config({}).persistent_config.paths, {},
                                        box_machine(c.box, {}, c.roms));
        EXPECT_EQ(items, c.expected);
    }
}

// A default record has no name and no lists; the result must be empty rather than an error.
TEST(GetBootROMs, RecordWithoutNameOrListsGivesNothing)
{
    MameFolder mame;
    EXPECT_TRUE(
        get_bootroms(mame.config({}).persistent_config.paths, {}, MAMEMachineNode{}).empty());
}

// Changes the working folder to the MAME folder, where roms/wtv1sony/bootrom.o does exist.
// ImageMissing proves that a bare "mame" is not resolved against the working folder.
TEST(GetBootROMs, BareMAMEFileNameLooksUnderTheRootFolderNotTheWorkingFolder)
{
    MameFolder mame;
    write_file(mame.rom("wtv1sony", "bootrom.o"), make_image(test::bootrom_image()));
    const fs::path old_dir = fs::current_path();
    fs::current_path(mame.path());
    Paths paths;
    paths.mame_path = "mame";
    const auto items = get_bootroms(paths, {}, box_machine("wtv1sony", {}, {{"bootrom.o", {}}}));
    // Restored before any assertion, because a failing ASSERT returns at once and would leave
    // later tests running in the temporary folder.
    fs::current_path(old_dir);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].state, S::ImageMissing);
}

// ---------------------------------------------------------------- the box's results

std::vector<MAMEMachineNode> three_bootrom_box()
{
    return {box_machine(
        "wtv1sony", {{"bootrom", "Build A"}, {"bootrom_b", "Build B"}, {"bootrom_c", "Build C"}},
        {kSerialRom, {"bootrom.o", {}}, {"bootrom_b.o", {}}, {"bootrom_c.o", {}}})};
}

// The third BootROM (index 2) reads its AppROM flash from the "wtv1sony_2" nvram folder. The plain
// folder holds a flash with a bad code checksum, so the Valid result shows that it was not read.
TEST(SelectedBoxConfig, ThirdBootROMSelectedExaminesItsOwnAppROMFlash)
{
    MameFolder mame;
    write_flash_pair(mame.nvram("wtv1sony_2", "bank0_flash"), make_image(test::approm_image()));
    test::ImageSpec other = test::approm_image();
    other.good_code_checksum = false;
    write_flash_pair(mame.nvram("wtv1sony", "bank0_flash"), make_image(other));

    const auto result =
        build_selected_box_config(mame.config(three_bootrom_box(), "bootrom_c.o"), "wtv1sony");

    ASSERT_EQ(result.bootroms.size(), 3u);
    EXPECT_EQ(result.selected_bootrom_index, 2u);
    ASSERT_TRUE(result.selected_bootrom);
    EXPECT_EQ(result.selected_bootrom->value, "bootrom_c.o");
    // The AppROM flash item: build 2046 from the fixture's AppROM image, with bank0_flash as its
    // value.
    const VerifiableBuildItem approm{"2046", "bank0_flash", "AppROM Flash Build", S::Valid};
    EXPECT_EQ(result.approms, std::vector<VerifiableBuildItem>{approm});
    EXPECT_EQ(result.selected_approm, approm);
    EXPECT_EQ(result.box_name, "wtv1sony");
}

TEST(SelectedBoxConfig, UnmatchedBootROMChoiceSelectsTheFirst)
{
    MameFolder mame;
    write_flash_pair(mame.nvram("wtv1sony", "bank0_flash"), make_image(test::approm_image()));
    // An absent choice, an empty choice, an unknown name, and a name that differs only in case all
    // fall back to index 0, so the match is case-sensitive.
    for (const std::optional<std::string>& choice :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("bootrom_z.o"), std::optional<std::string>("BOOTROM.O")}) {
        SCOPED_TRACE(choice.value_or("(absent)"));
        const auto result =
            build_selected_box_config(mame.config(three_bootrom_box(), choice), "wtv1sony");
        EXPECT_EQ(result.selected_bootrom_index, 0u);
        ASSERT_TRUE(result.selected_bootrom);
        EXPECT_EQ(result.selected_bootrom->value, "bootrom.o");
        ASSERT_EQ(result.approms.size(), 1u);
        // For index 0, the AppROM flash comes from the unsuffixed wtv1sony folder written above.
        EXPECT_EQ(result.approms[0].state, S::Valid);
    }
}

// Two equal entries both match the choice, and the later one (index 1) is selected.
TEST(SelectedBoxConfig, LastEqualBootROMWins)
{
    MameFolder mame;
    const std::vector<MAMEMachineNode> machines = {
        box_machine("wtv1phil", {}, {{"bootrom.o", {}}, {"bootrom.o", {}}})};
    const auto result = build_selected_box_config(mame.config(machines, "bootrom.o"), "wtv1phil");
    EXPECT_EQ(result.bootroms.size(), 2u);
    EXPECT_EQ(result.selected_bootrom_index, 1u);
}

// With no BootROM entries, nothing is selected and the index stays 0, yet the AppROM flash and the
// SSID file are still examined.
TEST(SelectedBoxConfig, BoxWithoutBootROMsStillExaminesAppROMAndSSID)
{
    MameFolder mame;
    write_flash_pair(mame.nvram("wtv1sony", "bank0_flash"), make_image(test::approm_image()));
    write_file(mame.rom("wtv1sony", "ds2401.bin"),
               test::ssid_bytes(good_ssid(SSIDBoxType::kMAME, SSIDManufacture::kSony)));
    const auto result = build_selected_box_config(
        mame.config({box_machine("wtv1sony", {}, {kSerialRom})}, "bootrom.o"), "wtv1sony");
    EXPECT_TRUE(result.bootroms.empty());
    EXPECT_FALSE(result.selected_bootrom);
    EXPECT_EQ(result.selected_bootrom_index, 0u);
    ASSERT_EQ(result.approms.size(), 1u);
    EXPECT_EQ(result.approms[0].state, S::Valid);
    ASSERT_EQ(result.ssids.size(), 1u);
    EXPECT_EQ(result.ssids[0].state, Q::Valid);
}

// The box is not among the config's machines, so every list and selection is empty even though its
// AppROM flash exists; only the box name is kept.
TEST(SelectedBoxConfig, UnknownBoxGivesEmptyLists)
{
    MameFolder mame;
    write_flash_pair(mame.nvram("wtv9sony", "bank0_flash"), make_image(test::approm_image()));
    const auto result =
        build_selected_box_config(mame.config(three_bootrom_box(), "bootrom.o"), "wtv9sony");
    EXPECT_EQ(result, (SelectedBoxConfig{{}, {}, 0, {}, {}, {}, {}, "wtv9sony"}));
}

TEST(SelectedBoxConfig, AppROMFlashStates)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        BuildVerifyState state;
    };
    const auto pair = [](test::ImageSpec shape) {
        return [shape](const fs::path& base) { write_flash_pair(base, make_image(shape)); };
    };
    // The flash is accepted at either of these two base addresses, while a BootROM image in the
    // AppROM's place is rejected for its base.
    const std::vector<Case> cases = {
        {"base 0x9F000000", pair(test::approm_image(0x9F000000)), S::Valid},
        {"base 0x9FE00000", pair(test::approm_image(0x9FE00000)), S::Valid},
        {"a BootROM image", pair(test::bootrom_image()), S::BaseAddressIncorrect},
        {"half 1 missing",
         [](const fs::path& base) {
             write_flash_pair(base, make_image(test::approm_image()));
             fs::remove(base.string() + "1");
         },
         S::FlashHalfMissing},
        {"neither half", [](const fs::path&) {}, S::FlashMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MameFolder mame;
        c.make(mame.nvram("wtv1phil", "bank0_flash"));
        const auto result = build_selected_box_config(
            mame.config({box_machine("wtv1phil", {}, {{"bootrom.o", {}}})}), "wtv1phil");
        ASSERT_EQ(result.approms.size(), 1u);
        EXPECT_EQ(result.approms[0].state, c.state);
    }
}

TEST(SelectedBoxConfig, SSIDFileStates)
{
    // 71 12 34 56 10 B0 02 65: a MAME SSID of Phillips with its right CRC.
    const Bytes phil_ssid = {0x71, 0x12, 0x34, 0x56, 0x10, 0xB0, 0x02, 0x65};
    // The box id 1193046 is 0x123456, the three bytes after the first. The three-byte case's
    // 1192960 is 0x123400, which shows that short files are read as if padded with zero bytes.
    const std::string phil_label = "box type=MAME, box id=1193046, manufacture=Phillips";
    struct Case {
        const char* what;
        std::string box;
        std::function<void(const fs::path&)> make;
        // An absent state means the file could not be opened or read, and then no SSID item is
        // made at all.
        std::optional<Q> state;  // absent: no SSID item
        std::string value;
        std::string label;
    };
    const auto bytes = [](Bytes content) {
        return [content](const fs::path& p) { write_file(p, content); };
    };
    Bytes longer = phil_ssid;
    longer.insert(longer.end(), {0xAA, 0xBB});
    Bytes seven = phil_ssid;
    seven.pop_back();
    Bytes three = {0x71, 0x12, 0x34};

    // A dev box accepts a Phillips SSID, but a sony box does not. The value is the first eight
    // file bytes in lowercase hex, zero-padded, so a seven-byte file has a 00 CRC byte and fails
    // its CRC.
    const std::vector<Case> cases = {
        {"Phillips SSID on a phil box", "wtv1phil", bytes(phil_ssid), Q::Valid, "7112345610b00265",
         phil_label},
        {"Phillips SSID on a sony box", "wtv1sony", bytes(phil_ssid), Q::ManufactureMismatch,
         "7112345610b00265", phil_label},
        {"Phillips SSID on a dev box", "wtv1dev", bytes(phil_ssid), Q::Valid, "7112345610b00265",
         phil_label},
        {"only the first 8 bytes count", "wtv1phil", bytes(longer), Q::Valid, "7112345610b00265",
         phil_label},
        {"empty file", "wtv1sony", bytes({}), Q::NotMAMESSID, "0000000000000000",
         "box type=None, box id=0, manufacture=Sony"},
        {"CRC byte missing", "wtv1phil", bytes(seven), Q::CrcMismatch, "7112345610b00200",
         phil_label},
        {"three bytes", "wtv1dev", bytes(three), Q::CrcMismatch, "7112340000000000",
         "box type=MAME, box id=1192960, manufacture=Sony"},
        {"missing", "wtv1sony", [](const fs::path&) {}, Q::FileMissing, "", ""},
        {"cannot be opened", "wtv1sony", [](const fs::path& p) { test::make_unopenable(p); },
         std::nullopt, "", ""},
        {"cannot be read (a folder)", "wtv1sony",
         [](const fs::path& p) { fs::create_directories(p); }, std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MameFolder mame;
        // The ROM folder exists in every case, so "missing" concerns the file alone.
        fs::create_directories(mame.rom(c.box, ""));
        c.make(mame.rom(c.box, "ds2401.bin"));
        const auto result =
            build_selected_box_config(mame.config({box_machine(c.box, {}, {kSerialRom})}), c.box);
        // Unopenable and unreadable files leave both the list and the selection empty.
        if (!c.state) {
            EXPECT_TRUE(result.ssids.empty());
            EXPECT_FALSE(result.selected_ssid);
            continue;
        }
        ASSERT_EQ(result.ssids.size(), 1u);
        EXPECT_EQ(result.selected_ssid, result.ssids[0]);
        EXPECT_EQ(result.ssids[0].state, *c.state);
        EXPECT_EQ(result.ssids[0].value, c.value);
        EXPECT_EQ(result.ssids[0].label, c.label);
        // Only a missing file lacks decoded SSID data; an empty or short file still has it.
        EXPECT_EQ(result.ssids[0].ssid.has_value(), *c.state != Q::FileMissing);
    }
}

// The checks run in a fixed order: CRC first, then the MAME box type, then the maker. Sony boxes
// need Sony and phil boxes need Phillips. A generic maker fails on a sony box but passes on a pal
// box. A name that only starts like a sony box is not held to Sony.
TEST(SelectedBoxConfig, SSIDCheckOrder)
{
    struct Case {
        const char* what;
        std::string box;
        std::uint64_t raw;
        Q state;
    };
    const std::vector<Case> cases = {
        {"bad CRC and retail type", "wtv1phil",
         with_bad_crc(good_ssid(SSIDBoxType::kRetail, SSIDManufacture::kSony)), Q::CrcMismatch},
        {"bad CRC on a sony box, wrong maker", "wtv1sony",
         with_bad_crc(good_ssid(SSIDBoxType::kMAME, SSIDManufacture::kSharp)), Q::CrcMismatch},
        {"retail type, wrong maker", "wtv1sony",
         good_ssid(SSIDBoxType::kRetail, SSIDManufacture::kSharp), Q::NotMAMESSID},
        {"sony SSID on a sony box", "wtv1sony",
         good_ssid(SSIDBoxType::kMAME, SSIDManufacture::kSony), Q::Valid},
        {"sony SSID on a phil box", "wtv1phil",
         good_ssid(SSIDBoxType::kMAME, SSIDManufacture::kSony), Q::ManufactureMismatch},
        {"generic maker on a sony box", "wtv2sony",
         good_ssid(SSIDBoxType::kMAME, SSIDManufacture::kGeneric), Q::ManufactureMismatch},
        {"generic maker on a pal box", "wtv1pal",
         good_ssid(SSIDBoxType::kMAME, SSIDManufacture::kGeneric), Q::Valid},
        {"any maker on a box named like sony", "wtv1sonyx",
         good_ssid(SSIDBoxType::kMAME, SSIDManufacture::kSharp), Q::Valid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(check_ssid(SSIDInfo::make(c.raw), c.box), c.state);
    }
}

// Opening a FIFO for reading blocks until a writer appears. These cases check that each box file
// found to be a FIFO is reported like any unreadable file instead.
TEST(SelectedBoxConfig, AFIFOAtABoxFilePathIsNotWaitedFor)
{
    // Nothing writes to these FIFOs. Each is treated as a file that cannot be opened; the other
    // files of the box are good.
    struct Case {
        const char* what;
        std::string box;
        // Writes the box's other files and returns the path where the FIFO is to be made.
        std::function<fs::path(const MameFolder&)> place;  // makes the box's files; the FIFO's path
        std::function<void(const SelectedBoxConfig&)> check;
    };
    // Writes a good flash pair, then removes one half so that mkfifo can take its place.
    const auto split_with_fifo = [](const fs::path& base, const test::ImageSpec& shape, int half) {
        write_flash_pair(base, make_image(shape));
        const fs::path fifo = base.string() + std::to_string(half);
        fs::remove(fifo);
        return fifo;
    };
    const std::vector<Case> cases = {
        {"BootROM image", "wtv1phil",
         [](const MameFolder& m) {
             fs::create_directories(m.rom("wtv1phil", ""));
             return m.rom("wtv1phil", "bootrom.o");
         },
         [](const SelectedBoxConfig& r) {
             ASSERT_EQ(r.bootroms.size(), 1u);
             EXPECT_EQ(r.bootroms[0].state, S::ParseError);
         }},
        {"BootROM flash half", "wtv1dev",
         [&](const MameFolder& m) {
             // Half 1 of the dev box's BootROM flash is made a FIFO; half 0 stays good.
             return split_with_fifo(m.nvram("wtv1dev", "bootrom_flash"), test::bootrom_image(), 1);
         },
         [](const SelectedBoxConfig& r) {
             ASSERT_EQ(r.bootroms.size(), 1u);
             EXPECT_EQ(r.bootroms[0].state, S::ParseError);
         }},
        {"AppROM flash half", "wtv1phil",
         [&](const MameFolder& m) {
             // Half 0 of the AppROM flash is made a FIFO here, the other half from the BootROM
             // case.
             return split_with_fifo(m.nvram("wtv1phil", "bank0_flash"), test::approm_image(), 0);
         },
         [](const SelectedBoxConfig& r) {
             ASSERT_EQ(r.approms.size(), 1u);
             EXPECT_EQ(r.approms[0].state, S::ParseError);
         }},
        {"SSID file", "wtv1phil",
         [](const MameFolder& m) {
             fs::create_directories(m.rom("wtv1phil", ""));
             return m.rom("wtv1phil", "ds2401.bin");
         },
         [](const SelectedBoxConfig& r) {
             EXPECT_TRUE(r.ssids.empty());
             EXPECT_FALSE(r.selected_ssid);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MameFolder mame;
        const fs::path fifo = c.place(mame);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        // The dev box gets only the serial entry, so its BootROM comes from the flash pair; other
        // boxes get a bootrom.o entry.
        const std::vector<RomEntry> roms = c.box == "wtv1dev"
            ? std::vector<RomEntry>{kSerialRom}
            : std::vector<RomEntry>{kSerialRom, {"bootrom.o", {}}};
        const auto config = mame.config({box_machine(c.box, {}, roms)});
        SelectedBoxConfig result;
        // waited_on must report false, meaning the whole examination finished without blocking on
        // the FIFO.
        EXPECT_FALSE(test::waited_on(fifo, [&] {
            result = build_selected_box_config(config, c.box);
        })) << "the load waited on the FIFO";
        c.check(result);
    }
}

// The first serial_id entry names the SSID file, whatever it is called. The empty ds2401.bin would
// give NotMAMESSID, and the absent other.bin would give FileMissing, so Valid shows that
// serial.bin was read.
TEST(SelectedBoxConfig, SerialIdRegionNamesTheSSIDFile)
{
    MameFolder mame;
    write_file(mame.rom("wtv1sony", "serial.bin"),
               test::ssid_bytes(good_ssid(SSIDBoxType::kMAME, SSIDManufacture::kSony)));
    write_file(mame.rom("wtv1sony", "ds2401.bin"), {});
    const auto result = build_selected_box_config(
        mame.config({box_machine(
            "wtv1sony", {},
            {{"bootrom.o", {}}, {"serial.bin", "serial_id"}, {"other.bin", "serial_id"}})}),
        "wtv1sony");
    ASSERT_EQ(result.ssids.size(), 1u);
    EXPECT_EQ(result.ssids[0].state, Q::Valid);
}

// ---------------------------------------------------------------- what the window gets

// A raw SSID whose CRC byte is wrong and whose computed CRC is `crc`.
std::uint64_t ssid_needing_crc(std::uint8_t crc)
{
    // Tries box ids 0, 1, 2 and so on, in the bytes above the box type, until one computes the
    // wanted CRC.
    for (std::uint64_t id = 0;; ++id) {
        const std::uint64_t raw = SSIDBoxType::kMAME | (id << 8);
        // Stores crc + 1 as the CRC byte so it never matches. For 0x0B it stores 0x0C; the uint8_t
        // cast wraps 0xFF to 0x00, which still differs.
        if (SSIDInfo::calculate_raw_crc(raw) == crc)
            return raw | (std::uint64_t{static_cast<std::uint8_t>(crc + 1)} << 56);
    }
}

// Messages take precedence in this order: no BootROMs, then the BootROM state, then the AppROM
// state, then the SSID. The SSID CRC message shows the computed CRC as two lowercase hex digits.
TEST(BoxChoiceUpdate, ErrorTextPrecedence)
{
    const auto valid = ssid_item(good_ssid(SSIDBoxType::kMAME, SSIDManufacture::kSony), "wtv1dev");
    // The ASSERT guards the "need 0b" case: the item must really fail on its CRC for that message
    // to be expected.
    const auto crc_0b = ssid_item(ssid_needing_crc(0x0B), "wtv1dev");
    ASSERT_EQ(crc_0b.state, Q::CrcMismatch);
    const VerifiableSSIDItem missing{"", "", std::nullopt, Q::FileMissing};
    // A retail SSID is expected to yield NotMAMESSID no matter which box is named.
    const auto retail = ssid_item(good_ssid(SSIDBoxType::kRetail, SSIDManufacture::kSony), "x");
    const auto phil =
        ssid_item(good_ssid(SSIDBoxType::kMAME, SSIDManufacture::kPhillips), "wtv1sony");

    struct Case {
        const char* what;
        SelectedBoxConfig r;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {"BootROM first", box_results(S::CodeChecksumMismatch, S::FlashMissing, crc_0b),
         "BootROM code checksum mismatch! Did you choose an image that's too large? Please "
         "choose a new bootrom.o file if it doesn't run!"},
        {"then AppROM", box_results(S::Valid, S::FlashMissing, missing),
         "Couldn't find an AppROM. The flash files may be missing? Choosing a new approm.o file "
         "may fix this."},
        {"then SSID CRC", box_results(S::Valid, S::Valid, crc_0b),
         "SSID CRC mismatch (need 0b). You can generate a new one below!"},
        {"SSID file missing", box_results(S::Valid, S::Valid, missing),
         "SSID file missing. You can generate a new one below!"},
        {"SSID manufacturer", box_results(S::Valid, S::Valid, phil, "wtv1sony"),
         "SSID manufacture mismatch. You can generate a new one below!"},
        {"not a MAME SSID", box_results(S::Valid, S::Valid, retail),
         "SSID not a MAME SSID. You can generate a new one below!"},
        {"SSID unreadable", box_results(S::Valid, S::Valid, std::nullopt),
         "SSID not found. You can generate one here."},
        {"unreadable SSID behind a bad AppROM", box_results(S::Valid, S::ParseError, std::nullopt),
         "Error parsing AppROM image? Please choose a new approm.o file if it doesn't run!"},
        {"no BootROMs hides the rest", box_results(std::nullopt, S::FlashMissing, std::nullopt),
         "I asked MAME to list its usable BootROMs and it gave me nothing! Broken MAME "
         "executable?"},
        {"everything valid", box_results(S::Valid, S::Valid, valid), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(box_choice_update(c.r).error_message, c.text);
    }
}

// Each build state's message for the BootROM slot and for the AppROM slot. A missing image has a
// message only for the BootROM; Valid has none for either.
TEST(BoxChoiceUpdate, BuildStateTexts)
{
    struct Case {
        BuildVerifyState state;
        std::optional<std::string> bootrom;
        std::optional<std::string> approm;
    };
    const std::vector<Case> cases = {
        {S::Valid, std::nullopt, std::nullopt},
        {S::ImageMissing, "The BootROM image doesn't exist. Please choose a bootrom.o file!",
         std::nullopt},
        {S::FlashHalfMissing,
         "Found one BootROM flash file but couldn't find the other. Choosing a new bootrom.o "
         "file may fix this.",
         "Found one AppROM flash file but couldn't find the other. Choosing a new approm.o file "
         "may fix this."},
        {S::FlashMissing,
         "Couldn't find a BootROM. The flash files may be missing? Choosing a new bootrom.o "
         "file may fix this.",
         "Couldn't find an AppROM. The flash files may be missing? Choosing a new approm.o file "
         "may fix this."},
        {S::ParseError, "Error parsing BootROM image? Please choose a bootrom.o file!",
         "Error parsing AppROM image? Please choose a new approm.o file if it doesn't run!"},
        {S::CodeChecksumMismatch,
         "BootROM code checksum mismatch! Did you choose an image that's too large? Please "
         "choose a new bootrom.o file if it doesn't run!",
         "AppROM code checksum mismatch! Did you choose an image that's too large? Please "
         "choose a new approm.o file if it doesn't run!"},
        {S::RomfsChecksumMismatch,
         "BootROM ROMFS checksum mismatch! Did you choose an image that's too large? Please "
         "choose a new bootrom.o file if it doesn't run!",
         "AppROM ROMFS checksum mismatch! Did you choose an image that's too large? Please "
         "choose a new approm.o file if it doesn't run!"},
        {S::BaseAddressIncorrect,
         "BootROM base address incorrect! Did you choose an AppROM image? Please choose a new "
         "bootrom.o file if it doesn't run!",
         "AppROM base address incorrect! Did you choose an image for the wrong box? Please "
         "choose a new approm.o file if it doesn't run!"},
    };
    // A valid SSID keeps the SSID message out, so each message below comes from the build state
    // alone.
    const auto valid = ssid_item(good_ssid(SSIDBoxType::kMAME, SSIDManufacture::kSony), "wtv1dev");
    for (const auto& c : cases) {
        // The state is traced as an integer because gtest cannot print the enum by name.
        SCOPED_TRACE(static_cast<int>(c.state));
        EXPECT_EQ(box_choice_update(box_results(c.state, S::Valid, valid)).error_message,
                  c.bootrom);
        EXPECT_EQ(box_choice_update(box_results(S::Valid, c.state, valid)).error_message, c.approm);
    }
}

TEST(BoxChoiceUpdate, RowsAndSelectedValues)
{
    auto r =
        box_results(S::Valid, S::Valid,
                    ssid_item(good_ssid(SSIDBoxType::kMAME, SSIDManufacture::kSony), "wtv1dev"));
    r.bootroms[0].label = "Build A";
    const auto update = box_choice_update(r);
    // Each row holds the build number, the label and the value, in that order. The fixture's two
    // BootROMs give bootrom_b.o at index 1 as the selection.
    EXPECT_EQ(
        update.bootroms,
        (std::vector<HintedRow>{{"7181", "Build A", "bootrom.o"}, {"7181", "", "bootrom_b.o"}}));
    EXPECT_EQ(update.approms, (std::vector<HintedRow>{{"", "AppROM Flash Build", "bank0_flash"}}));
    EXPECT_EQ(update.ssids, (std::vector<HintedRow>{{"", "label", r.ssids[0].value}}));
    EXPECT_FALSE(update.mame_unusable);
    EXPECT_EQ(update.selected_bootrom, "bootrom_b.o");
    EXPECT_EQ(update.selected_bootrom_index, 1);
    EXPECT_EQ(update.selected_approm, "bank0_flash");
    EXPECT_EQ(update.selected_ssid, r.ssids[0].value);

    const auto missing_ssid = box_choice_update(
        box_results(S::Valid, S::Valid, VerifiableSSIDItem{"", "", std::nullopt, Q::FileMissing}));
    // A missing SSID file still yields one empty row, and the selection is an empty string rather
    // than absent.
    EXPECT_EQ(missing_ssid.ssids, (std::vector<HintedRow>{{"", "", ""}}));
    EXPECT_EQ(missing_ssid.selected_ssid, "");

    // Without BootROMs, MAME is marked unusable and no BootROM or SSID is selected, yet the AppROM
    // row is still listed.
    const auto no_bootroms = box_choice_update(box_results(std::nullopt, S::Valid, std::nullopt));
    EXPECT_TRUE(no_bootroms.mame_unusable);
    EXPECT_TRUE(no_bootroms.bootroms.empty());
    EXPECT_FALSE(no_bootroms.selected_bootrom);
    EXPECT_FALSE(no_bootroms.selected_bootrom_index);
    EXPECT_EQ(no_bootroms.approms.size(), 1u);
    EXPECT_FALSE(no_bootroms.selected_ssid);
}

// Sony and phil boxes list only their own maker and show it whatever the SSID says. Dev and pal
// boxes list all 11 makers and show the SSID's maker; a generic maker, or no SSID, shows 0x0000.
TEST(BoxChoiceUpdate, ManufacturersThatFitTheBox)
{
    struct Case {
        std::string box;
        std::optional<std::uint16_t> ssid_maker;  // absent: no SSID
        std::size_t rows;
        HintedRow first;
        std::string shown;
    };
    const HintedRow sony{"Sony", "", "0x0000"};
    const std::vector<Case> cases = {
        {"wtv1sony", SSIDManufacture::kPhillips, 1, sony, "0x0000"},
        {"wtv1phil",
         SSIDManufacture::kSony,
         1,
         {"Phillips", "Phillips Magnavox", "0x1000"},
         "0x1000"},
        {"wtv1dev", SSIDManufacture::kSharp, 11, sony, "0xa000"},
        {"wtv1dev", SSIDManufacture::kMitsushita, 11, sony, "0x0001"},
        {"wtv1dev", SSIDManufacture::kGeneric, 11, sony, "0x0000"},
        {"wtv1pal", std::nullopt, 11, sony, "0x0000"},
    };
    for (const auto& c : cases) {
        // 0xFFFF marks the case without an SSID in the trace.
        SCOPED_TRACE(c.box + " " + std::to_string(c.ssid_maker.value_or(0xFFFF)));
        std::optional<VerifiableSSIDItem> ssid;
        if (c.ssid_maker) ssid = ssid_item(good_ssid(SSIDBoxType::kMAME, *c.ssid_maker), c.box);
        const auto update = box_choice_update(box_results(S::Valid, S::Valid, ssid, c.box));
        ASSERT_EQ(update.ssid_manufactures.size(), c.rows);
        EXPECT_EQ(update.ssid_manufactures.front(), c.first);
        EXPECT_EQ(update.selected_ssid_manufacture, c.shown);
    }
    // The full list keeps the table's order.
    const auto all = box_choice_update(box_results(S::Valid, S::Valid, std::nullopt, "wtv1dev"));
    std::vector<std::string> values;
    for (const auto& row : all.ssid_manufactures) values.push_back(row.value);
    EXPECT_EQ(values,
              (std::vector<std::string>{"0x0000", "0x1000", "0x2000", "0x3000", "0x4000", "0x6000",
                                        "0x7000", "0x8000", "0x9000", "0xa000", "0x0001"}));
}

}  // namespace
}  // namespace vx
