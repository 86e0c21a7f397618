// The selected box's choices reaching the real window: applied on the UI thread, posted by the
// worker that examines the box.

#include <gtest/gtest.h>

#include <thread>

#include "controller/support/controller_support.h"
#include "app/apply_box_choices.h"
#include "support/box_fixture.h"
#include "ui/main_window.h"

namespace vx {
namespace {

using test::box_machine;
using test::box_results;
using test::good_ssid;
using test::make_image;
using test::MameFolder;
using test::ssid_item;
using test::write_file;

using S = BuildVerifyState;
using Q = SSIDVerifyState;

// A ROM entry given to box_machine next to the BootROM files; the machine in the worker test lists
// it after bootrom.o.
const test::RomEntry kSerialRom{"ds2401.bin", "serial_id"};

// ---------------------------------------------------------------- the real window

TEST(ApplySelectedBoxConfig, WritesTheWindowAndKeepsWhatAnEmptyListLeaves)
{
    // make_window already fails the test when it cannot build the window; the assert only stops
    // the test there.
    auto window = test::make_window();
    ASSERT_TRUE(window);
    auto& options = window->mame_options();

    // A valid SSID for the kMAME type and the kSharp manufacture, labelled wtv1dev.
    const auto valid_ssid =
        ssid_item(good_ssid(SSIDBoxType::kMAME, SSIDManufacture::kSharp), "wtv1dev");
    window->set_error_message_utf8("earlier text");
    // Every result is valid, so the window takes all the rows and selections and its error text is
    // kept.
    apply_selected_box_config(*window, box_results(S::Valid, S::Valid, valid_ssid));
    EXPECT_EQ(window->error_message_utf8(), "earlier text");  // all valid: left alone
    EXPECT_FALSE(window->mame_unusable());
    // Two rows, with index 1 selected, come from what box_results builds, not from the window's
    // earlier state.
    EXPECT_EQ(options.bootroms_rows().size(), 2u);
    EXPECT_EQ(options.selected_bootrom_utf8(), "bootrom_b.o");
    EXPECT_EQ(options.selected_bootrom_index(), 1);
    EXPECT_EQ(options.approms_rows().size(), 1u);
    EXPECT_EQ(options.selected_approm_utf8(), "bank0_flash");
    EXPECT_EQ(options.loaded_ssid_utf8(), valid_ssid.value);
    EXPECT_EQ(options.selected_ssid_utf8(), valid_ssid.value);
    // A valid SSID offers eleven manufacture rows; the failed read further down narrows the list
    // to one row.
    EXPECT_EQ(options.ssid_manufactures_rows().size(), 11u);
    EXPECT_EQ(options.selected_ssid_manufacture_utf8(), "0xa000");

    // A load without BootROMs and with an unreadable SSID keeps the earlier selections.
    apply_selected_box_config(*window, box_results(std::nullopt, S::Valid, std::nullopt));
    // With no BootROM list, MAME is marked unusable and the error bar explains why.
    EXPECT_TRUE(window->mame_unusable());
    EXPECT_EQ(window->error_message_utf8(),
              "I asked MAME to list its usable BootROMs and it gave me nothing! Broken MAME "
              "executable?");
    EXPECT_TRUE(options.bootroms_rows().empty());
    // The BootROM rows are empty, yet the earlier name and index 1 stay selected.
    EXPECT_EQ(options.selected_bootrom_utf8(), "bootrom_b.o");
    EXPECT_EQ(options.selected_bootrom_index(), 1);
    EXPECT_EQ(options.approms_rows().size(), 1u);
    EXPECT_TRUE(options.ssids_rows().empty());
    EXPECT_EQ(options.loaded_ssid_utf8(), valid_ssid.value);
    EXPECT_EQ(options.selected_ssid_utf8(), valid_ssid.value);
    // The manufacture resets to 0x0000 while the SSID selection is kept.
    EXPECT_EQ(options.selected_ssid_manufacture_utf8(), "0x0000");

    // BootROMs found again: usable again; a missing SSID file empties the selection.
    apply_selected_box_config(
        *window,
        box_results(S::Valid, S::Valid, VerifiableSSIDItem{"", "", std::nullopt, Q::FileMissing},
                    "wtv1sony"));
    EXPECT_FALSE(window->mame_unusable());
    EXPECT_EQ(window->error_message_utf8(), "SSID file missing. You can generate a new one below!");
    // A missing SSID file leaves one empty row, matching the empty selection.
    EXPECT_EQ(options.ssids_rows(), (std::vector<HintedRow>{{"", "", ""}}));
    EXPECT_EQ(options.loaded_ssid_utf8(), "");
    EXPECT_EQ(options.selected_ssid_utf8(), "");
    // The box named in the call, wtv1sony, offers a single manufacture row with value 0x0000.
    EXPECT_EQ(options.ssid_manufactures_rows(), (std::vector<HintedRow>{{"Sony", "", "0x0000"}}));
}

TEST(PopulateSelectedBoxConfig, PostsOneApplyFromTheWorker)
{
    // TestLauncher shuts the launcher down on the UI thread when the test ends.
    test::TestLauncher app;
    ASSERT_TRUE(app.launcher);
    MainWindow* window = app.window;
    MameFolder mame;
    write_file(mame.rom("wtv1phil", "bootrom.o"), make_image(test::bootrom_image()));
    const auto config = mame.config(
        {box_machine("wtv1phil", {{"bootrom", "Build A"}}, {{"bootrom.o", {}}, kSerialRom})});

    int bootrom_changes = 0;
    QObject::connect(&window->mame_options(), &UIMAMEOptions::bootromsChanged,
                     [&] { ++bootrom_changes; });
    // A plain thread stands in for the launcher's worker; joining it first means every post has
    // been made before the checks.
    std::thread worker([&] { populate_selected_box_config(*app.launcher, config, "wtv1phil"); });
    worker.join();
    EXPECT_EQ(bootrom_changes, 0);  // nothing touched off the UI thread
    // wait_until spins the event loop, which runs the apply that the worker posted.
    ASSERT_TRUE(test::wait_until([&] { return bootrom_changes > 0; }));
    // Running the rest of the queue first means a second posted apply would push the count above
    // 1.
    test::drain_events();
    EXPECT_EQ(bootrom_changes, 1);
    // The hint is the build number read from the written image; the config lists no AppROM flash.
    EXPECT_EQ(window->mame_options().bootroms_rows(),
              (std::vector<HintedRow>{{"7181", "Build A", "bootrom.o"}}));
    // With no AppROM flash written, the error bar shows the AppROM problem.
    EXPECT_EQ(window->error_message_utf8(),
              "Couldn't find an AppROM. The flash files may be missing? Choosing a new approm.o "
              "file may fix this.");
}

}  // namespace
}  // namespace vx
