// The open-file dialogs through the window: where they open, what they offer, what a choice
// remembers, and the path choosers of the Setup page.

#include <gtest/gtest.h>

#include <filesystem>

#include "config/config.h"
#include "controller/support/box_window.h"
#include "app/build_files.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::BusyRecorder;

// Each test queues what the next dialog returns in answers, and reads back from requests the
// folder and filters that each dialog opened with.
class FileChoice : public test::BoxWindow {};

TEST_F(FileChoice, SearchingForMAMESetsSavesAndReloadsTheBoxes)
{
    // An empty config names no MAME, so the first load fails with the missing-executable message
    // and marks MAME unusable.
    exe.write_config(test::config_toml(""));
    ASSERT_TRUE(test::load_and_wait(*launcher));
    EXPECT_EQ(window->error_message_utf8(),
              "No MAME executable! Please setup the path to your WebTV MAME executable.");
    EXPECT_TRUE(window->mame_unusable());

    const std::string fake =
        test::write_fake_mame(mame.path(), test::box_list_xml(test::fixture_boxes()));
    // The MAME dialog will return the fake MAME, which lists the fixture boxes.
    answers.push_back(fake);
    BusyRecorder busy(*window);
    window->paths().choose_mame_path_clicked();
    // Shown at once; saved and reloaded by the posted save.
    EXPECT_EQ(window->paths().mame_path_utf8(), fake);
    // The two busy brackets are the save, then the reload it posts.
    ASSERT_TRUE(wait_for_brackets(busy, 2));
    EXPECT_EQ(busy.texts(), (std::vector<std::string>{"Saving Config", "Loading..."}));

    ASSERT_EQ(requests.size(), 1u);
    // With no remembered folder, the first dialog opens in HOME, and an executable chooser offers
    // no filters.
    EXPECT_EQ(requests[0].start_folder, std::getenv("HOME"));
    EXPECT_TRUE(requests[0].filters.empty());
    const auto saved = read_persistent_config(exe.config_path().string());
    EXPECT_EQ(saved.paths.mame_path, fake);
    // What is remembered is the folder that holds the chosen file, not the file itself.
    EXPECT_EQ(saved.paths.last_opened_path, mame.str());
    EXPECT_FALSE(window->mame_unusable());
    std::vector<std::string> boxes;
    for (const auto& row : window->mame_options().boxes_rows()) boxes.push_back(row.value);
    EXPECT_EQ(boxes, (std::vector<std::string>{"wtv1sony", "wtv1phil", "wtv1dev", "wtv1pal"}));
    EXPECT_EQ(window->mame_options().selected_box_utf8(), "wtv1sony");
}

TEST_F(FileChoice, APythonOrPentrelPathIsCheckedAndSavedWithoutAReload)
{
    load(test::fixture_boxes());
    const auto boxes = window->mame_options().boxes_rows();
    const std::string pentrel =
        test::write_script(mame.path(), "pentrel.py", "echo 'usage: pentrel.py [-h]'\n");
    // With no Python path, the chosen Pentrel script cannot be checked yet, so it stays unusable
    // until Python is chosen below.
    window->paths().set_python_path_utf8("");

    answers.push_back(pentrel);
    BusyRecorder busy(*window);
    window->paths().choose_pentrel_path_clicked();
    EXPECT_EQ(window->paths().pentrel_path_utf8(), pentrel);
    ASSERT_TRUE(wait_for_brackets(busy, 1));
    EXPECT_EQ(busy.texts(), (std::vector<std::string>{"Saving Config"}));
    EXPECT_EQ(read_persistent_config(exe.config_path().string()).paths.pentrel_path, pentrel);
    EXPECT_FALSE(window->paths().pentrel_usable());  // no Python yet

    answers.push_back("/bin/sh");
    // The recorder sees only changes of the busy text, so it is emptied first and the next "Saving
    // Config" counts again.
    window->set_busy_text_utf8("");  // only changes are recorded
    busy.clear();
    window->paths().choose_python_path_clicked();
    ASSERT_TRUE(test::wait_until([&] { return window->paths().pentrel_usable(); }));
    ASSERT_TRUE(wait_for_brackets(busy, 1));
    EXPECT_EQ(busy.texts(), (std::vector<std::string>{"Saving Config"}));
    EXPECT_EQ(read_persistent_config(exe.config_path().string()).paths.python_path, "/bin/sh");
    // Unchanged box rows show that choosing Python saved the config without reloading the boxes.
    EXPECT_EQ(window->mame_options().boxes_rows(), boxes);
    // The next dialog opens where the last file was chosen.
    EXPECT_EQ(requests.back().start_folder, mame.str());
}

TEST_F(FileChoice, FiltersFollowPentrelsState)
{
    load(test::fixture_boxes());
    window->paths().set_pentrel_usable(true);
    (void)choose_build_file(*launcher);
    window->paths().set_pentrel_usable(false);
    (void)choose_build_file(*launcher);
    ASSERT_EQ(requests.size(), 2u);
    // With Pentrel usable, the build-file dialog offers four filters.
    EXPECT_EQ(requests[0].filters, build_file_filters(true));
    EXPECT_EQ(requests[0].filters.size(), 4u);
    EXPECT_EQ(requests[1].filters, build_file_filters(false));
}

TEST_F(FileChoice, ACancelledOrVanishedChoiceChangesNothing)
{
    load(test::fixture_boxes());
    window->paths().set_last_opened_path_utf8("/remembered");
    const std::string file = exe.read_config();
    // Three answers follow: a cancel, a file that does not exist, and a path holding a byte that
    // is not UTF-8.
    answers.push_back(std::nullopt);
    answers.push_back(mame.file("removed-before-the-dialog-returned.o"));
    answers.push_back(std::string("/\xff/build.o"));
    for (int i = 0; i < 3; ++i) {
        // Each of them yields an empty path and leaves nothing remembered.
        EXPECT_EQ(choose_build_file(*launcher), "");
    }
    // Every one of these dialogs still opened in the remembered folder.
    for (const auto& request : requests) EXPECT_EQ(request.start_folder, "/remembered");
    answers.push_back(std::nullopt);
    // The boot ROM and MAME path choosers are also clicked here; the checks below show that
    // neither changed the remembered folder or the config, and that no busy bracket was left open.
    window->mame_options().choose_bootrom_clicked();
    window->paths().choose_mame_path_clicked();
    test::drain_events();
    EXPECT_EQ(window->paths().last_opened_path_utf8(), "/remembered");
    EXPECT_EQ(exe.read_config(), file);
    EXPECT_EQ(window->busy_count(), 0);
}

TEST_F(FileChoice, AFileInTheRootFolderRemembersTheRootFolder)
{
    load(test::fixture_boxes());
    // Whatever lies in the root folder on this machine.
    std::string in_root;
    // Only the first entry of the root folder is needed.
    for (const auto& entry : fs::directory_iterator("/")) {
        in_root = entry.path().string();
        break;
    }
    ASSERT_FALSE(in_root.empty());
    answers.push_back(in_root);
    EXPECT_EQ(choose_executable_file(*launcher), in_root);
    // The parent of a path directly under the root is "/", and it is remembered as such rather
    // than as an empty path.
    EXPECT_EQ(window->paths().last_opened_path_utf8(), "/");
}

}  // namespace
}  // namespace vx
