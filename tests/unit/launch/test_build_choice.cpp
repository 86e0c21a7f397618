/*
 * Checks the helpers behind picking a build. They cover the dialog's file filters, which chosen
 * paths are images and which go to Pentrel instead, a path's parent folder, and whether a chosen
 * path is usable.
 */
#include <gtest/gtest.h>

#include <string>

#include "launch/build_choice.h"
#include "support/temp_dir.h"

namespace vx {
namespace {

TEST(BuildChoice, FiltersInTheirOrderOnlyImagesWithoutPentrel)
{
    const std::vector<FileFilter> with_pentrel = {
        {"WebTV Build Files", {"o", "bin", "img", "rom", "brom", "json"}},
        {"WebTV Build Image", {"o", "bin", "img"}},
        {"WebTV partXXX File", {"rom", "brom"}},
        {"Pentrel dt.json File", {"json"}},
    };
    // With Pentrel, a combined filter comes first and lists every extension of the three filters
    // after it. Without Pentrel, only the image filter is offered.
    EXPECT_EQ(build_file_filters(true), with_pentrel);
    EXPECT_EQ(build_file_filters(false),
              (std::vector<FileFilter>{{"WebTV Build Image", {"o", "bin", "img"}}}));
}

TEST(BuildChoice, OnlyLowerCaseImageNamesAreInstalledAsTheyAre)
{
    struct Case {
        std::string path;
        bool image;
    } cases[] = {
        {"/x/build.o", true},
        {"/x/build.bin", true},
        {"/x/build.img", true},
        {"/x/BUILD.O", false},
        {"/x/build.Bin", false},
        {"/x/part000.rom", false},
        {"/x/dt.json", false},
        {"/x/part000.brom", false},
        {"/x/build.o.bak", false},
        {"/x/o", false},
        {".o", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_image_path(c.path), c.image) << c.path;
        // With Pentrel on, every non-image path goes to Pentrel, upper-case image names included;
        // with it off, none does.
        EXPECT_EQ(goes_to_pentrel(c.path, true), !c.image) << c.path;
        EXPECT_FALSE(goes_to_pentrel(c.path, false)) << c.path;
    }
}

TEST(BuildChoice, ParentFolders)
{
    EXPECT_EQ(parent_folder("/Users/a/roms/build.o"), "/Users/a/roms");
    EXPECT_EQ(parent_folder("/a/b/part000.rom"), "/a/b");
    // A file at the root gets "/", while a bare name or the root itself has no parent.
    EXPECT_EQ(parent_folder("/build.o"), "/");
    EXPECT_EQ(parent_folder("build.o"), "");
    EXPECT_EQ(parent_folder("/"), "");
}

TEST(BuildChoice, AChosenPathMustBeUtf8AndExist)
{
    test::TempDir dir;
    const std::string file = dir.file("build.o");
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fclose(f);
    }
    EXPECT_TRUE(usable_chosen_path(file));
    EXPECT_TRUE(usable_chosen_path(dir.str()));
    EXPECT_FALSE(usable_chosen_path(dir.file("gone.o")));
    // A lone 0xFF byte never occurs in UTF-8, so this existing file is refused.
    const std::string not_utf8 = dir.file("\xff.o");
    {
        std::FILE* f = std::fopen(not_utf8.c_str(), "w");
        std::fclose(f);
    }
    EXPECT_FALSE(usable_chosen_path(not_utf8));
}

}  // namespace
}  // namespace vx
