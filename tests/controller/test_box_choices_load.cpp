// A whole load of the real window against a fake MAME listing sony, phil, dev and pal boxes:
// the selected box's BootROM, AppROM and SSID rows and the first problem in the error bar.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/box_fixture.h"
#include "controller/support/controller_support.h"
#include "ui/main_window.h"
#include "wtv/ssid.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::make_image;
using test::write_file;
using test::write_flash_pair;

// The serial ROM entry each fixture machine lists with its BootROM files.
const test::RomEntry kSerialRom{"ds2401.bin", "serial_id"};

// wtv1dev lists only the serial ROM and a bootrom_flash choice, and wtv1pal three BootROM choices
// each with its own file; the last argument is each machine's description.
std::vector<MAMEMachineNode> webtv_boxes()
{
    return {
        test::box_machine("wtv1sony", {{"bootrom", "Retail Build"}},
                          {kSerialRom, {"bootrom.o", {}}}, "WebTV Sony"),
        test::box_machine("wtv1phil", {{"bootrom", "Retail Build"}},
                          {kSerialRom, {"bootrom.o", {}}}, "WebTV Phillips"),
        test::box_machine("wtv1dev", {{"bootrom_flash", "Flash"}}, {kSerialRom}, "WebTV Dev"),
        test::box_machine(
            "wtv1pal", {{"bootrom", "Build A"}, {"bootrom_b", "Build B"}, {"bootrom_c", "Build C"}},
            {kSerialRom, {"bootrom.o", {}}, {"bootrom_b.o", {}}, {"bootrom_c.o", {}}}, "WebTV PAL"),
    };
}

// Members are built in declaration order: the exe folder, the MAME folder, then the launcher using
// the exe folder's path, then window from it.
class BoxChoicesLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs after the members are built, so the launcher already exists when the fake MAME is
        // written.
        mame_path = test::write_fake_mame(mame.path(), test::box_list_xml(webtv_boxes()));
        ASSERT_TRUE(app.launcher);
    }

    // Example: load("wtv1pal", "bootrom_c.o") writes mame_path and selected_box, plus a
    // selected_bootrom line; a full load then reads that config.
    void load(const std::string& box, const std::string& bootrom = "")
    {
        std::string toml = "[paths]\nmame_path = " + test::toml_quote(mame_path) +
            "\n\n[mame_options]\nselected_box = " + test::toml_quote(box) + "\n";
        // An empty bootrom leaves the line out, so the load picks its own BootROM.
        if (!bootrom.empty()) toml += "selected_bootrom = " + test::toml_quote(bootrom) + "\n";
        exe.write_config(toml);
        ASSERT_TRUE(test::load_and_wait(*app.launcher));
    }

    // Writes the raw bytes of a generated SSID for that type and maker into the box's ds2401.bin.
    void write_ssid(const std::string& box, std::uint8_t type, std::uint16_t maker)
    {
        write_file(mame.rom(box, "ds2401.bin"),
                   test::ssid_bytes(SSIDInfo::generate(type, SSIDManufacture(maker)).raw));
    }

    test::ExeFolder exe;
    test::MameFolder mame;
    std::string mame_path;
    test::TestLauncher app{test::test_services(exe.exe_path())};
    MainWindow* window = app.window;
};

TEST_F(BoxChoicesLoad, ThirdBootROMOfAPalBoxWithEverythingValid)
{
    // bootrom_b.o is left unwritten, and bootrom_c.o carries build 2110.
    write_file(mame.rom("wtv1pal", "bootrom.o"), make_image(test::bootrom_image()));
    test::ImageSpec c = test::bootrom_image();
    c.build_number = 2110;
    write_file(mame.rom("wtv1pal", "bootrom_c.o"), make_image(c));
    // With bootrom_c.o selected (index 2), the AppROM flash is looked for under wtv1pal_2, as the
    // install test also expects.
    write_flash_pair(mame.nvram("wtv1pal_2", "bank0_flash"), make_image(test::approm_image()));
    write_ssid("wtv1pal", SSIDBoxType::kMAME, SSIDManufacture::kSharp);

    load("wtv1pal", "bootrom_c.o");

    auto& options = window->mame_options();
    // The unwritten bootrom_b.o still gets a row, with an empty hint.
    EXPECT_EQ(options.bootroms_rows(),
              (std::vector<HintedRow>{{"7181", "Build A", "bootrom.o"},
                                      {"", "Build B", "bootrom_b.o"},
                                      {"2110", "Build C", "bootrom_c.o"}}));
    EXPECT_EQ(options.selected_bootrom_utf8(), "bootrom_c.o");
    EXPECT_EQ(options.selected_bootrom_index(), 2);
    EXPECT_EQ(options.approms_rows(),
              (std::vector<HintedRow>{{"2046", "AppROM Flash Build", "bank0_flash"}}));
    ASSERT_EQ(options.ssids_rows().size(), 1u);
    EXPECT_EQ(options.selected_ssid_utf8(), options.ssids_rows()[0].value);
    EXPECT_EQ(options.selected_ssid_manufacture_utf8(), "0xa000");
    EXPECT_EQ(options.ssid_manufactures_rows().size(), 11u);
    EXPECT_FALSE(window->mame_unusable());
    // Everything valid: the error bar is empty.
    EXPECT_EQ(window->error_message_utf8(), "");
}

TEST_F(BoxChoicesLoad, SonyBoxShowsTheFirstProblem)
{
    write_file(mame.rom("wtv1sony", "bootrom.o"), make_image(test::bootrom_image()));
    write_flash_pair(mame.nvram("wtv1sony", "bank0_flash"), make_image(test::approm_image()));
    // The SSID is made with a maker other than the box's, which gives the manufacture mismatch.
    write_ssid("wtv1sony", SSIDBoxType::kMAME, SSIDManufacture::kPhillips);

    load("wtv1sony");

    auto& options = window->mame_options();
    EXPECT_EQ(options.bootroms_rows(),
              (std::vector<HintedRow>{{"7181", "Retail Build", "bootrom.o"}}));
    EXPECT_EQ(window->error_message_utf8(),
              "SSID manufacture mismatch. You can generate a new one below!");
    // The list offers only the box's own manufacture row, and the selection is 0x0000.
    EXPECT_EQ(options.ssid_manufactures_rows(), (std::vector<HintedRow>{{"Sony", "", "0x0000"}}));
    EXPECT_EQ(options.selected_ssid_manufacture_utf8(), "0x0000");

    // The AppROM flash loses a half: its text replaces the SSID's.
    fs::remove(mame.nvram("wtv1sony", "bank0_flash1"));
    // A second load over the same folders now reports the AppROM problem rather than the SSID one.
    load("wtv1sony");
    EXPECT_EQ(window->error_message_utf8(),
              "Found one AppROM flash file but couldn't find the other. Choosing a new approm.o "
              "file may fix this.");
}

TEST_F(BoxChoicesLoad, PhilBoxWithoutFilesAndDevBoxFlash)
{
    // No files are written for this box before the load.
    load("wtv1phil");
    auto& options = window->mame_options();
    EXPECT_EQ(options.bootroms_rows(), (std::vector<HintedRow>{{"", "Retail Build", "bootrom.o"}}));
    EXPECT_EQ(window->error_message_utf8(),
              "The BootROM image doesn't exist. Please choose a bootrom.o file!");
    // With no SSID file, the list has one empty row.
    EXPECT_EQ(options.ssids_rows(), (std::vector<HintedRow>{{"", "", ""}}));
    EXPECT_EQ(options.ssid_manufactures_rows(),
              (std::vector<HintedRow>{{"Phillips", "Phillips Magnavox", "0x1000"}}));

    // Both dev box images go in as flash pairs under nvram; approm_image is given a base address
    // argument here.
    write_flash_pair(mame.nvram("wtv1dev", "bootrom_flash"), make_image(test::bootrom_image()));
    write_flash_pair(mame.nvram("wtv1dev", "bank0_flash"),
                     make_image(test::approm_image(0x9FE00000)));
    // Eight bytes written as they stand: the row shows them in hex as its value, and the error bar
    // reports their CRC as mismatched.
    write_file(mame.rom("wtv1dev", "ds2401.bin"), {0x71, 0x12, 0x34, 0x56, 0x10, 0xB0, 0x02, 0x66});
    load("wtv1dev");
    EXPECT_EQ(options.bootroms_rows(),
              (std::vector<HintedRow>{{"7181", "BootROM Flash Build", "bootrom_flash"}}));
    // The selection follows the only BootROM row, bootrom_flash.
    EXPECT_EQ(options.selected_bootrom_utf8(), "bootrom_flash");
    EXPECT_EQ(options.ssids_rows(),
              (std::vector<HintedRow>{{"", "box type=MAME, box id=1193046, manufacture=Phillips",
                                       "7112345610b00266"}}));
    EXPECT_EQ(window->error_message_utf8(),
              "SSID CRC mismatch (need 65). You can generate a new one below!");
    EXPECT_EQ(options.selected_ssid_manufacture_utf8(), "0x1000");
}

}  // namespace
}  // namespace vx
