// An image's file names and file contents, and the header reading of a file already open.

#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/fd.h"
#include "wtv/buildio.h"
#include "wtv/buildmeta.h"
#include "wtv_test_util.h"

namespace vx {
namespace {

using test::Bytes;

TEST(BuildIOContents, NamesAndContentsOfBothLayouts)
{
    // flash_pair adds the suffixes 0 and 1 to the base path, while single returns the path
    // unchanged.
    EXPECT_EQ(BuildIO::file_paths("/n/bank0_flash", BuildLayout::flash_pair),
              (std::vector<std::string>{"/n/bank0_flash0", "/n/bank0_flash1"}));
    EXPECT_EQ(BuildIO::file_paths("/r/bootrom.o", BuildLayout::single),
              (std::vector<std::string>{"/r/bootrom.o"}));

    const Bytes eight = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(BuildIO::file_contents(eight, BuildLayout::single), (std::vector<Bytes>{eight}));
    // Each 4-byte group sends its first two bytes to half 0 and its last two to half 1: groups 0-3
    // and 4-7 give {0,1,4,5} and {2,3,6,7}.
    EXPECT_EQ(BuildIO::file_contents(eight, BuildLayout::flash_pair),
              (std::vector<Bytes>{{0, 1, 4, 5}, {2, 3, 6, 7}}));
    const Bytes six = {0, 1, 2, 3, 4, 5};
    // Six bytes end in a partial group {4,5}, which is padded with zeros, so half 1 gets
    // {2,3,0,0}.
    EXPECT_EQ(BuildIO::file_contents(six, BuildLayout::flash_pair),
              (std::vector<Bytes>{{0, 1, 4, 5}, {2, 3, 0, 0}}));
}

TEST(BuildIOContents, AnOpenFileIsReadAsThePathWouldBe)
{
    test::TempDir dir;
    const std::string path = dir.file("image.o");
    test::write_bytes(path,
                      test::build_image(test::ImageLayout{
                          .size = 0x10000, .romfs_end = 0x10000, .romfs_length = 0x100}));
    auto by_path = BuildMeta::make(path);
    ASSERT_TRUE(by_path);
    auto file = open_file(path, O_RDONLY);
    ASSERT_TRUE(file);
    (void)::lseek(file->get(), 100, SEEK_SET);  // wherever the descriptor stands
    // read starts from the descriptor moved to offset 100, and matching the path-based result
    // shows it seeks to the data it needs itself.
    const BuildMeta adopted = BuildMeta::read(path, BuildIO::adopt(std::move(file).value()));
    EXPECT_EQ(adopted.build_info, by_path->build_info);
    // A non-zero ROMFS sum shows the adopted descriptor was actually read, since both results
    // being zero would also compare equal.
    EXPECT_NE(adopted.build_info.computed_romfs_checksum, 0u);
    EXPECT_EQ(adopted.layout, BuildLayout::single);
}

}  // namespace
}  // namespace vx
