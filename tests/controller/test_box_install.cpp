// Installing a chosen BootROM or AppROM image through the window: the target of the selected
// box and BootROM, the busy texts, the settings save with its reload, and the new state shown.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "config/config.h"
#include "launch/box_choice_decisions.h"
#include "controller/support/box_window.h"
#include "app/box_writes.h"
#include "unit/wtv/wtv_test_util.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::BusyRecorder;
using test::Bytes;
using test::make_image;
using test::read_bytes;

// Builds on BoxWindow's load, answers, requests and wait_for_brackets, and adds a temporary folder
// for picked images.
class BoxInstall : public test::BoxWindow {
protected:
    // A chosen image outside the MAME folder.
    std::string chosen(const Bytes& image, const std::string& name = "build.o")
    {
        // Writes the image under picks, outside the MAME folder, and returns the path that a test
        // hands to answers.
        const fs::path path = picks.path() / name;
        test::write_file(path, image);
        return path.string();
    }

    test::TempDir picks;
};

TEST_F(BoxInstall, ChoosingABootROMInstallsItAndTheWindowShowsItsState)
{
    // At this point wtv1sony has no BootROM file, as the error check below confirms.
    load(test::fixture_boxes(), "selected_box = \"wtv1sony\"\n");
    auto& options = window->mame_options();
    ASSERT_EQ(options.bootroms_rows().size(), 1u);
    EXPECT_EQ(window->error_message_utf8(),
              "The BootROM image doesn't exist. Please choose a bootrom.o file!");

    const Bytes image = make_image(test::bootrom_image());
    const std::string source = chosen(image);
    // The path is what the next file dialog answers; requests records what that dialog asked for.
    answers.push_back(source);
    BusyRecorder busy(*window);
    options.choose_bootrom_clicked();
    // Three busy brackets close in turn: saving the image, saving the config and the reload.
    ASSERT_TRUE(wait_for_brackets(busy, 3));

    EXPECT_EQ(busy.texts(),
              (std::vector<std::string>{"Saving BootROM", "Saving Config", "Loading..."}));
    ASSERT_EQ(requests.size(), 1u);
    // The first dialog starts in HOME and offers one filter for build images.
    EXPECT_EQ(requests[0].start_folder, std::getenv("HOME"));
    EXPECT_EQ(requests[0].filters,
              (std::vector<FileFilter>{{"WebTV Build Image", {"o", "bin", "img"}}}));

    // The installed file is the image padded with zeros to 0x200000 bytes.
    Bytes expected = image;
    expected.resize(0x200000, 0);
    EXPECT_EQ(read_bytes(mame.rom("wtv1sony", "bootrom.o").string()), expected);
    EXPECT_EQ(read_bytes(source), image);  // a chosen image stays
    // The reload shows the new image: its build number, and the next problem in the error bar.
    EXPECT_EQ(options.bootroms_rows()[0].hint, "7181");
    EXPECT_NE(window->error_message_utf8(),
              "The BootROM image doesn't exist. Please choose a bootrom.o file!");
    // The chosen file's folder is remembered, and saved.
    EXPECT_EQ(window->paths().last_opened_path_utf8(), picks.str());
    // Only the folder of the picked file is kept, both in the window and in the saved config.
    EXPECT_EQ(read_persistent_config(exe.config_path().string()).paths.last_opened_path,
              picks.str());
}

TEST_F(BoxInstall, AnAppROMGoesToTheFlashOfTheSelectedBootROM)
{
    // Selecting bootrom_c.o gives index 2, which sends the AppROM to the wtv1pal_2 folder.
    load(test::fixture_boxes(), "selected_box = \"wtv1pal\"\nselected_bootrom = \"bootrom_c.o\"\n");
    auto& options = window->mame_options();
    ASSERT_EQ(options.selected_bootrom_index(), 2);

    const Bytes image = make_image(test::approm_image());
    answers.push_back(chosen(image, "approm.bin"));
    BusyRecorder busy(*window);
    options.choose_approm_clicked();
    ASSERT_TRUE(wait_for_brackets(busy, 3));
    EXPECT_EQ(busy.texts(),
              (std::vector<std::string>{"Saving AppROM", "Saving Config", "Loading..."}));

    // A PAL box: 4 MiB, 2 MiB in each file.
    Bytes padded = image;
    padded.resize(0x400000, 0);
    // split_halves gives the first and second halves of the padded image, for bank0_flash0 and
    // bank0_flash1 in turn.
    const auto [half0, half1] = test::split_halves(padded);
    EXPECT_EQ(read_bytes(mame.nvram("wtv1pal_2", "bank0_flash0").string()), half0);
    EXPECT_EQ(read_bytes(mame.nvram("wtv1pal_2", "bank0_flash1").string()), half1);
    // The folder without the index gets nothing.
    EXPECT_FALSE(fs::exists(mame.nvram("wtv1pal", "bank0_flash0")));
    ASSERT_EQ(options.approms_rows().size(), 1u);
    // The reload reads the installed AppROM and shows its build number as the hint.
    EXPECT_EQ(options.approms_rows()[0].hint, "2046");
}

TEST_F(BoxInstall, TheBoxAndBootROMAreThoseSelectedWhenThePostedSaveRuns)
{
    load(test::fixture_boxes(), "selected_box = \"wtv1sony\"\n");
    const Bytes image = make_image(test::bootrom_image());
    BusyRecorder busy(*window);
    // Called directly; the selection changes below come after the call but before the posted save
    // runs.
    save_bootrom(*launcher, chosen(image), false);
    window->mame_options().set_selected_box_utf8("wtv1pal");
    window->mame_options().set_selected_bootrom_utf8("bootrom_b.o");
    ASSERT_TRUE(wait_for_brackets(busy, 3));
    // The save writes to the box and BootROM selected when it runs: wtv1pal and bootrom_b.o.
    EXPECT_TRUE(fs::exists(mame.rom("wtv1pal", "bootrom_b.o")));
    EXPECT_FALSE(fs::exists(mame.rom("wtv1sony", "bootrom.o")));
    EXPECT_FALSE(fs::exists(mame.rom("wtv1pal", "bootrom.o")));
}

TEST_F(BoxInstall, ADevBoxWithoutROMEntriesGetsItsBootROMFlashPair)
{
    // The dev box has no BootROM ROM entry, so the image goes to its bootrom_flash pair, padded to
    // 0x200000 bytes and split in halves.
    load(test::fixture_boxes(), "selected_box = \"wtv1dev\"\n");
    const Bytes image = make_image(test::bootrom_image());
    answers.push_back(chosen(image));
    BusyRecorder busy(*window);
    window->mame_options().choose_bootrom_clicked();
    ASSERT_TRUE(wait_for_brackets(busy, 3));
    Bytes padded = image;
    padded.resize(0x200000, 0);
    const auto [half0, half1] = test::split_halves(padded);
    EXPECT_EQ(read_bytes(mame.nvram("wtv1dev", "bootrom_flash0").string()), half0);
    EXPECT_EQ(read_bytes(mame.nvram("wtv1dev", "bootrom_flash1").string()), half1);
    EXPECT_EQ(window->mame_options().bootroms_rows().at(0).hint, "7181");
}

TEST_F(BoxInstall, ABoxWithoutABootROMTargetWritesNothingButSavesAndReloads)
{
    // wtv1phil gives no BootROM target here, as the checks below show.
    load(test::fixture_boxes(), "selected_box = \"wtv1phil\"\n");
    answers.push_back(chosen(make_image(test::bootrom_image())));
    BusyRecorder busy(*window);
    window->mame_options().choose_bootrom_clicked();
    ASSERT_TRUE(wait_for_brackets(busy, 3));
    EXPECT_EQ(busy.texts(),
              (std::vector<std::string>{"Saving BootROM", "Saving Config", "Loading..."}));
    // Nothing is created under roms or nvram, yet all three brackets close and the config still
    // names wtv1phil.
    EXPECT_FALSE(fs::exists(mame.path() / "roms"));
    EXPECT_FALSE(fs::exists(mame.path() / "nvram"));
    EXPECT_EQ(read_persistent_config(exe.config_path().string()).mame_options.selected_box,
              "wtv1phil");
}

TEST_F(BoxInstall, AFileThatIsNotABuildImageIsInstalledAndTheWindowSaysWhatItIs)
{
    load(test::fixture_boxes(), "selected_box = \"wtv1sony\"\n");
    // Five bytes that are no build image are still installed, padded the same way.
    answers.push_back(chosen({'h', 'e', 'l', 'l', 'o'}, "notes.bin"));
    BusyRecorder busy(*window);
    window->mame_options().choose_bootrom_clicked();
    ASSERT_TRUE(wait_for_brackets(busy, 3));
    Bytes expected = {'h', 'e', 'l', 'l', 'o'};
    expected.resize(0x200000, 0);
    EXPECT_EQ(read_bytes(mame.rom("wtv1sony", "bootrom.o").string()), expected);
    // The error text is the one build_error_text gives for a bootrom with BaseAddressIncorrect.
    EXPECT_EQ(window->error_message_utf8(),
              build_error_text(BoxFileKind::bootrom, BuildVerifyState::BaseAddressIncorrect));
}

TEST_F(BoxInstall, WhatCannotBeReadLeavesTheInstalledImageAndNothingHangs)
{
    load(test::fixture_boxes(), "selected_box = \"wtv1sony\"\n");
    // A fill of 0x5A makes any overwrite show in the comparison below.
    const Bytes installed(0x200000, 0x5A);
    test::write_file(mame.rom("wtv1sony", "bootrom.o"), installed);
    const fs::path fifo = picks.path() / "fifo.o";
    // Opening a FIFO for reading blocks while it has no writer, so this pick checks that the
    // install does not hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = picks.path() / "folder.o";
    fs::create_directory(folder);
    const fs::path socket = picks.path() / "socket.o";
    test::make_unopenable(socket);
    // Each bad pick gets a fresh recorder; its three brackets must still close and the installed
    // bytes must stay the same.
    for (const fs::path& bad : {fifo, folder, socket}) {
        answers.push_back(bad.string());
        BusyRecorder busy(*window);
        window->mame_options().choose_bootrom_clicked();
        ASSERT_TRUE(wait_for_brackets(busy, 3)) << bad;
        EXPECT_EQ(read_bytes(mame.rom("wtv1sony", "bootrom.o").string()), installed) << bad;
    }
    // The box's ROM folder holds only bootrom.o, so no other file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(mame.path() / "roms" / "wtv1sony"), {}), 1);
}

}  // namespace
}  // namespace vx
