// Saving an SSID edited in the window and generating a new one: the bytes of the box's SSID
// file, the wait of the edited road, the busy texts and the reload that shows the new SSID.

#include <gtest/gtest.h>

#include <QObject>

#include <filesystem>
#include <optional>

#include "controller/support/box_window.h"
#include "app/ssid_saving.h"
#include "unit/wtv/wtv_test_util.h"
#include "wtv/ssid.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::BusyRecorder;
using test::Bytes;
using test::read_bytes;

class SSIDSaving : public test::BoxWindow {
protected:
    void SetUp() override
    {
        test::BoxWindow::SetUp();
        load(test::fixture_boxes(), "selected_box = \"wtv1sony\"\n");
        ssid_file = mame.rom("wtv1sony", "ds2401.bin").string();
    }

    // Edits the SSID text and runs what "Start MAME" posts for it; the file's bytes after, or
    // nullopt when nothing was saved.
    std::optional<Bytes> save_edited(const std::string& text)
    {
        fs::remove(ssid_file);
        auto& options = window->mame_options();
        options.set_loaded_ssid_utf8("7112345610b00265");
        options.set_selected_ssid_utf8(text);
        BusyRecorder busy(*window);
        check_custom_ssid(*launcher);
        test::drain_events();
        if (busy.changes().empty()) return std::nullopt;
        EXPECT_TRUE(wait_for_brackets(busy, 3)) << text;
        EXPECT_EQ(busy.texts(),
                  (std::vector<std::string>{"Saving SSID", "Saving Config", "Loading..."}));
        return read_bytes(ssid_file);
    }

    // Clicks "Generate" for the manufacturer text and waits for the save's reload.
    Bytes generate(const std::string& manufacture)
    {
        window->mame_options().set_selected_ssid_manufacture_utf8(manufacture);
        BusyRecorder busy(*window);
        window->mame_options().generate_ssid_clicked();
        EXPECT_TRUE(wait_for_brackets(busy, 3)) << manufacture;
        return read_bytes(ssid_file);
    }

    std::string ssid_file;
};

TEST_F(SSIDSaving, AnEditedTextIsDecodedIntoTheFile)
{
    const Bytes given = {0x71, 0x12, 0x34, 0x56, 0x10, 0xB0, 0x02, 0x65};
    struct Case {
        std::string text;
        std::optional<Bytes> file;
    } cases[] = {
        {"7112345610B00265", given},
        {"71123456", Bytes{0x71, 0x12, 0x34, 0x56, 0, 0, 0, 0}},
        {"", Bytes(8, 0)},
        {"7112345610b00265aabb", given},
        {"7112345610b0026", std::nullopt},
        {"71123456 10b00265", std::nullopt},
        {"0x7112345610b00265", std::nullopt},
        {"7112345610b00265", std::nullopt},  // equal to the loaded text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(save_edited(c.text), c.file) << c.text;
        EXPECT_EQ(fs::exists(ssid_file), c.file.has_value()) << c.text;
    }
}

TEST_F(SSIDSaving, TheEditedRoadWaitsForTheFileAndTheReloadShowsIt)
{
    auto& options = window->mame_options();
    options.set_loaded_ssid_utf8("");
    options.set_selected_ssid_utf8("7112345610b00265");
    // The saver's first closure runs only after the posted save has returned: by then the file
    // must be there.
    std::optional<Bytes> at_first_busy_text;
    auto connection = QObject::connect(window, &MainWindow::busy_textChanged, [&] {
        if (!at_first_busy_text) at_first_busy_text = read_bytes(ssid_file);
    });
    BusyRecorder busy(*window);
    check_custom_ssid(*launcher);
    ASSERT_TRUE(wait_for_brackets(busy, 3));
    QObject::disconnect(connection);
    EXPECT_EQ(at_first_busy_text, (Bytes{0x71, 0x12, 0x34, 0x56, 0x10, 0xB0, 0x02, 0x65}));
    EXPECT_EQ(options.selected_ssid_utf8(), "7112345610b00265");
    EXPECT_EQ(options.loaded_ssid_utf8(), "7112345610b00265");
    ASSERT_EQ(options.ssids_rows().size(), 1u);
    EXPECT_EQ(options.ssids_rows()[0].label, "box type=MAME, box id=1193046, manufacture=Phillips");
}

TEST_F(SSIDSaving, GenerateMakesAMAMESSIDForTheChosenManufacturer)
{
    struct Case {
        std::string manufacture;
        std::uint8_t b4, b5;
    } cases[] = {
        {"0xa000", 0xA0, 0xB0}, {"0x0x1000", 0x10, 0xB0}, {"xyz", 0x00, 0xB0},
        {"", 0x00, 0xB0},       {"0x1234", 0xF0, 0xBF},   {"0x0001", 0x00, 0xB1},
    };
    for (const auto& c : cases) {
        const Bytes file = generate(c.manufacture);
        ASSERT_EQ(file.size(), 8u) << c.manufacture;
        EXPECT_EQ(file[0], 0x71) << c.manufacture;
        EXPECT_EQ(file[4], c.b4) << c.manufacture;
        EXPECT_EQ(file[5], c.b5) << c.manufacture;
        EXPECT_EQ(file[6], 0x02) << c.manufacture;
        std::uint64_t raw = 0;
        for (int i = 7; i >= 0; --i) raw = raw << 8 | file[i];
        EXPECT_EQ(file[7], SSIDInfo::calculate_raw_crc(raw)) << c.manufacture;
        // The reload shows it.
        EXPECT_EQ(window->mame_options().selected_ssid_utf8(), SSIDInfo::make(raw).hex_string);
    }
}

TEST_F(SSIDSaving, TheFileIsTheBoxsSerialROMAndItsFolderIsMade)
{
    auto boxes = test::fixture_boxes();
    boxes.push_back(test::box_machine("wtv2sony", {{"bootrom", "Plus"}},
                                      {{"serial.bin", "serial_id"}, {"bootrom.o", {}}}));
    load(boxes, "selected_box = \"wtv2sony\"\n");
    ASSERT_FALSE(fs::exists(mame.path() / "roms" / "wtv2sony"));
    ssid_file = mame.rom("wtv2sony", "serial.bin").string();
    EXPECT_EQ(generate("0x0000").size(), 8u);
    EXPECT_FALSE(fs::exists(mame.rom("wtv2sony", "ds2401.bin")));
}

TEST_F(SSIDSaving, AGeneratedSSIDReachesTheFileBehindASecondNameOrALink)
{
    // Written in place: a second name of the file sees the new SSID, and a link to a missing
    // file stays a link, its file made.
    const fs::path file(ssid_file);
    fs::create_directories(file.parent_path());
    const fs::path other = mame.path() / "ds2401-copy.bin";
    test::write_file(file, Bytes(8, 0xEE));
    fs::create_hard_link(file, other);
    const Bytes generated = generate("0x0000");
    ASSERT_EQ(generated.size(), 8u);
    EXPECT_NE(generated, Bytes(8, 0xEE));
    EXPECT_EQ(read_bytes(other.string()), generated);
    EXPECT_EQ(fs::hard_link_count(file), 2u);

    fs::remove(file);
    const fs::path kept = mame.path() / "kept" / "ds2401.bin";
    fs::create_directories(kept.parent_path());
    fs::create_symlink(kept, file);
    const Bytes again = generate("0x0000");
    EXPECT_TRUE(fs::is_symlink(file));
    ASSERT_EQ(read_bytes(kept.string()).size(), 8u);
    EXPECT_EQ(read_bytes(kept.string()), again);
}

}  // namespace
}  // namespace vx
