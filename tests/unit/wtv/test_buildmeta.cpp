/*
 * Checks the header values, derived addresses and checksums that BuildMeta::make reads from single
 * files and flash-pair halves. Each test writes an image into a TempDir, usually one built by
 * build_image or header_image, and reads it back through info_of. info_of records a non-fatal
 * failure and yields a zeroed BuildInfo when make fails. word_by_word is a separate reader that
 * goes one 4-byte word at a time through BuildIO and applies the same rules in plain steps. The
 * last test requires the buffered reader behind make to match it on truncated, unaligned and
 * uneven files.
 */
#include "wtv/buildmeta.h"

#include <array>

#include <gtest/gtest.h>

#include "unit/wtv/wtv_test_util.h"

namespace vx {
namespace {

using test::build_image;
using test::Bytes;
using test::get_be32;
using test::ImageLayout;
using test::put_be32;
using test::TempDir;
using test::write_bytes;

// A failed make adds a gtest failure but still returns a default BuildInfo, so the calling test
// goes on and its comparisons run against all-zero fields.
BuildInfo info_of(const std::string& path, BuildLayout layout = BuildLayout::single)
{
    auto meta = BuildMeta::make(path, layout);
    if (!meta) {
        ADD_FAILURE() << "make " << path << ": " << meta.error().message;
        return {};
    }
    return meta->build_info;
}

// The file is read before TempDir goes out of scope at return, so the directory still exists while
// make opens it.
BuildInfo info_of_image(const Bytes& image)
{
    TempDir dir;
    write_bytes(dir.file("image.o"), image);
    return info_of(dir.file("image.o"));
}

// A header of 64 bytes followed by `extra` zero bytes, with the given words set.
Bytes header_image(std::initializer_list<std::pair<std::size_t, std::uint32_t>> words,
                   std::size_t size = 0x400)
{
    // The image is `size` bytes, 0x400 by default, all zero except the listed big-endian words;
    // any header word left unset reads as 0.
    Bytes image(size);
    for (auto [offset, value] : words) put_be32(image, offset, value);
    return image;
}

TEST(BuildMeta, ReadsAGoodImageWithItsRomfsAtTheEnd)
{
    ImageLayout layout;  // 2 MiB, ROMFS ending at 0x200000
    layout.code_length = 0x70000;
    const Bytes image = build_image(layout);
    TempDir dir;
    write_bytes(dir.file("bootrom.o"), image);

    auto meta = BuildMeta::make(dir.file("bootrom.o"));
    ASSERT_TRUE(meta) << meta.error().message;
    EXPECT_EQ(meta->path, dir.file("bootrom.o"));
    EXPECT_EQ(meta->layout, BuildLayout::single);
    EXPECT_EQ(meta->flash_size, 0u);

    const BuildInfo& info = meta->build_info;
    // entry_code joins the header words at 0x00 and 0x04, high word first: 0x10000116 and 0 give
    // 0x1000011600000000.
    EXPECT_EQ(info.entry_code, 0x1000011600000000ULL);
    EXPECT_EQ(info.build_number, 7181u);
    EXPECT_EQ(info.code_length, 0x70000u);
    EXPECT_EQ(info.base_address, 0x9FC00000u);
    EXPECT_EQ(info.romfs_address, 0x9FE00000u);
    // romfs_offset is romfs_address minus base_address: 0x9FE00000 - 0x9FC00000 = 0x200000, the
    // image end, so the 8-byte trailer holds the length at 0x1FFFF8 and the checksum at 0x1FFFFC.
    EXPECT_EQ(info.romfs_offset, 0x200000u);
    EXPECT_EQ(info.romfs_length, get_be32(image, 0x1FFFF8));
    EXPECT_EQ(info.romfs_checksum, get_be32(image, 0x1FFFFC));
    EXPECT_EQ(info.computed_romfs_checksum, info.romfs_checksum);
    // The stored code checksum is the header word at offset 8, and the computed one must equal it
    // and not be zero.
    EXPECT_EQ(info.code_checksum, get_be32(image, 8));
    EXPECT_EQ(info.computed_code_checksum, info.code_checksum);
    EXPECT_NE(info.computed_code_checksum, 0u);
}

TEST(BuildMeta, WrongChecksumsStayApartFromTheComputedOnes)
{
    ImageLayout layout;
    layout.size = 0x10000;
    layout.romfs_end = 0x10000;
    layout.romfs_length = 0x1000;
    layout.good_code_checksum = false;
    layout.good_romfs_checksum = false;
    const Bytes image = build_image(layout);
    const BuildInfo info = info_of_image(image);
    EXPECT_EQ(info.code_checksum, get_be32(image, 8));
    // The computed code sum adds code_length big-endian words from offset 0 and skips word index
    // 2, which is the stored checksum word itself.
    EXPECT_EQ(info.computed_code_checksum, test::sum_be32(image, 0, layout.code_length, 2));
    EXPECT_NE(info.code_checksum, info.computed_code_checksum);
    EXPECT_EQ(info.romfs_checksum, get_be32(image, 0xFFFC));
    // build_image stores the correct ROMFS sum plus one when good_romfs_checksum is false, so the
    // reader's own sum must come out exactly one lower.
    EXPECT_EQ(info.romfs_checksum, info.computed_romfs_checksum + 1);
}

TEST(BuildMeta, SingleAndSplitGiveTheSameInfo)
{
    // Two sizes, so each split half is a different length and the ROMFS trailer lands at a
    // different place in each half.
    for (std::size_t size : {std::size_t{0x200000}, std::size_t{0x400000}}) {
        ImageLayout layout;
        layout.size = size;
        layout.entry_hi = 0x10000009;  // base derived from the ROMFS address
        layout.base_address = 0x9F000000;
        layout.romfs_end = static_cast<std::uint32_t>(size);
        // The code reaches beyond the start of the ROMFS, so both sums cover the same bytes in the
        // single file and in the interleaved halves.
        layout.romfs_length = static_cast<std::uint32_t>(size / 4 - 0x8000);
        layout.code_length = static_cast<std::uint32_t>(size / 4);
        const Bytes image = build_image(layout);

        TempDir dir;
        write_bytes(dir.file("approm.o"), image);
        {
            auto io = BuildIO::create(dir.file("bank0_flash"), BuildLayout::flash_pair);
            ASSERT_TRUE(io);
            ASSERT_TRUE(io->write(image));
        }
        const BuildInfo single = info_of(dir.file("approm.o"));
        const BuildInfo split = info_of(dir.file("bank0_flash"), BuildLayout::flash_pair);
        EXPECT_EQ(single, split);
        // For entry 0x10000009 the ROMFS address 0x9F000000 + size is not 0x9FE00000 and not above
        // it, so the base becomes 0x9F000000.
        EXPECT_EQ(split.base_address, 0x9F000000u);
        EXPECT_EQ(split.computed_code_checksum, split.code_checksum);
        EXPECT_EQ(split.computed_romfs_checksum, split.romfs_checksum);
    }
}

TEST(BuildMeta, BaseAddressFollowsTheEntryCode)
{
    // Entry codes 0x10000009, 0x1000000E and 0x1000000F with a zero low word use base 0x9FC00000
    // and a fixed offset of 0x200000 when the ROMFS address is exactly 0x9FE00000. For any other
    // address they use 0x9FE00000 above it and 0x9F000000 below it. Entry 0x10000116 always uses
    // 0x9FC00000. Any other entry code keeps the header's word at 0x30.
    struct Case {
        std::uint32_t entry_hi, entry_lo, romfs_address, header_base;
        std::uint32_t base, romfs_offset;
    } cases[] = {
        {0x10000009, 0, 0x9FE00000, 0x12345678, 0x9FC00000, 0x200000},
        {0x1000000E, 0, 0x9FE00000, 0, 0x9FC00000, 0x200000},
        {0x1000000F, 0, 0x9FE00000, 0, 0x9FC00000, 0x200000},
        {0x10000009, 0, 0x9FE00000 + 0x80000, 0, 0x9FE00000, 0x80000},
        {0x1000000E, 0, 0x9F000000 + 0x200000, 0, 0x9F000000, 0x200000},
        {0x1000000F, 0, 0x9FE00001, 0, 0x9FE00000, 1},
        {0x10000009, 0, 0x9FDFFFFF, 0, 0x9F000000, 0xDFFFFF},
        {0x10000116, 0, 0x9FC00400, 0x11111111, 0x9FC00000, 0x400},
        {0x10000009, 1, 0x80000400, 0x80000000, 0x80000000, 0x400},  // the header's own
        {0x12345678, 0, 0x00000400, 0, 0, 0x400},
    };
    for (const auto& c : cases) {
        // Word 0x24 is the ROMFS address and 0x30 the header's base. The first and 0x10000116
        // cases put junk there to show those entry codes ignore it.
        const Bytes image = header_image({{0x00, c.entry_hi},
                                          {0x04, c.entry_lo},
                                          {0x24, c.romfs_address},
                                          {0x30, c.header_base}});
        const BuildInfo info = info_of_image(image);
        EXPECT_EQ(info.base_address, c.base) << std::hex << c.entry_hi << " " << c.romfs_address;
        // With the base fixed, romfs_offset is address minus base, e.g. 0x9FDFFFFF - 0x9F000000 =
        // 0xDFFFFF. The last case has base 0, so the offset equals the address.
        EXPECT_EQ(info.romfs_offset, c.romfs_offset)
            << std::hex << c.entry_hi << " " << c.romfs_address;
    }
}

TEST(BuildMeta, CodeChecksumWindow)
{
    // Words 0..255 hold 1000 + index; the checksum word (index 2) is never added.
    Bytes image(1024);
    for (std::uint32_t i = 0; i < 256; ++i) put_be32(image, i * 4, 1000 + i);
    auto with_length = [&](std::uint32_t code_length) {
        Bytes copy = image;
        // Word 4 is the code length itself and word 9 becomes the NoFS word, which skips the ROMFS
        // read; the sum lambda replaces those two words to match.
        put_be32(copy, 0x10, code_length);
        put_be32(copy, 0x24, 0x4E6F4653);
        return info_of_image(copy).computed_code_checksum;
    };
    auto sum = [&](std::uint32_t words) {
        std::uint32_t total = 0;
        for (std::uint32_t i = 0; i < words && i < 256; ++i) {
            if (i == 2) continue;
            total += i == 4 ? words : i == 9 ? 0x4E6F4653 : 1000 + i;
        }
        return total;
    };
    EXPECT_EQ(with_length(0), 0u);
    // Length 3 covers words 0 to 2; word 2 is skipped, leaving 1000 + 1001.
    EXPECT_EQ(with_length(3), 1000u + 1001u);
    // Length 5 adds word 3 (1003) and word 4, which now holds 5.
    EXPECT_EQ(with_length(5), 1000u + 1001u + 1003u + 5u);
    EXPECT_EQ(with_length(256), sum(256));
    // The file has only 256 words, so lengths beyond that sum the same as 256.
    EXPECT_EQ(with_length(100000), sum(100000));  // missing words add 0
    EXPECT_EQ(with_length(0x2000000), sum(0x2000000));
    // 0x2000000 words is the largest length that is summed; anything larger leaves the computed
    // checksum at 0.
    EXPECT_EQ(with_length(0x2000001), 0u);
    EXPECT_EQ(with_length(0xFFFFFFFF), 0u);
}

TEST(BuildMeta, NoFSLeavesAllRomfsValuesZero)
{
    ImageLayout layout;
    layout.size = 0x8000;
    layout.romfs_end = std::nullopt;
    const BuildInfo info = info_of_image(build_image(layout));
    // romfs_address keeps the raw NoFS word, while offset, length and both ROMFS checksums stay 0.
    // The code checksum is still computed.
    EXPECT_EQ(info.romfs_address, 0x4E6F4653u);
    EXPECT_EQ(info.romfs_offset, 0u);
    EXPECT_EQ(info.romfs_length, 0u);
    EXPECT_EQ(info.romfs_checksum, 0u);
    EXPECT_EQ(info.computed_romfs_checksum, 0u);
    EXPECT_EQ(info.computed_code_checksum, info.code_checksum);
}

// The entry 0x10000116 fixes the base at 0x9FC00000, so romfs_offset equals the value added to it
// here. The file is exactly 0x1000 bytes long.
TEST(BuildMeta, RomfsOutsideTheImageGivesZeros)
{
    // Every word after the header is 0x01010101, so a computed ROMFS sum is length x that.
    struct Case {
        const char* what;
        std::uint32_t romfs_offset;
        std::uint32_t stored_length;  // written into the trailer when it lies inside
        bool trailer_read;
        bool summed;
    } cases[] = {
        {"offset below 8", 4, 0, false, false},
        {"trailer at the end", 0x1008, 0, false, false},
        {"trailer past the end", 0x5000, 0, false, false},
        {"data start before offset 0", 0x800, 0x300, true, false},
        {"zero length", 0x800, 0, true, false},
        {"length above the limit, start wrapped inside", 0x800, 0x40000001, true, false},
        {"inside", 0x800, 0x10, true, true},
        {"trailer cut short by the end", 0x1004, 0x10, true, true},
    };
    for (const auto& c : cases) {
        Bytes image =
            header_image({{0x00, 0x10000116}, {0x24, 0x9FC00000 + c.romfs_offset}}, 0x1000);
        for (std::size_t at = 0x40; at < 0x1000; at += 4) put_be32(image, at, 0x01010101);
        // The stored length overwrites the fill at offset - 8. The checksum word at offset - 4
        // keeps the fill value 0x01010101 when it lies inside the file.
        if (c.trailer_read) put_be32(image, c.romfs_offset - 8, c.stored_length);
        const BuildInfo info = info_of_image(image);
        EXPECT_EQ(info.romfs_offset, c.romfs_offset) << c.what;
        if (c.trailer_read) {
            EXPECT_EQ(info.romfs_length, c.stored_length) << c.what;
            const bool checksum_inside = c.romfs_offset <= 0x1000;
            EXPECT_EQ(info.romfs_checksum, checksum_inside ? 0x01010101u : 0u) << c.what;
        } else {
            EXPECT_EQ(info.romfs_length, 0u) << c.what;
            EXPECT_EQ(info.romfs_checksum, 0u) << c.what;
        }
        // A summed range ends right before the trailer, so every word in it is the fill: 0x10
        // words give 0x10 * 0x01010101.
        EXPECT_EQ(info.computed_romfs_checksum, c.summed ? c.stored_length * 0x01010101u : 0u)
            << c.what;
    }
}

TEST(BuildMeta, AnEmptyFileGivesAllZeros)
{
    TempDir dir;
    write_bytes(dir.file("empty.o"), {});
    // An empty file is not an error: make succeeds and every field comes back zero.
    EXPECT_EQ(info_of(dir.file("empty.o")), BuildInfo{});
}

TEST(BuildMeta, OpenFailuresAreReturned)
{
    TempDir dir;
    // A single-layout file that does not exist makes make return an error.
    EXPECT_FALSE(BuildMeta::make(dir.file("none.o")));
    write_bytes(dir.file("bank0_flash0"), Bytes(64));
    // Only half 0 exists, so opening the pair fails and the error carries a non-empty message.
    auto meta = BuildMeta::make(dir.file("bank0_flash"), BuildLayout::flash_pair, 0x400000);
    ASSERT_FALSE(meta);
    EXPECT_FALSE(meta.error().message.empty());
}

TEST(BuildMeta, KeepsTheGivenLayoutAndFlashSize)
{
    TempDir dir;
    // write_split writes the halves as bootrom_flash0 and bootrom_flash1 next to the base path
    // that make receives.
    test::write_split(dir.file("bootrom_flash"), build_image(ImageLayout{}));
    auto meta = BuildMeta::make(dir.file("bootrom_flash"), BuildLayout::flash_pair, 0x200000);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->path, dir.file("bootrom_flash"));
    EXPECT_EQ(meta->layout, BuildLayout::flash_pair);
    // flash_size is stored as passed in; without it, as in the single test above, it stays 0.
    EXPECT_EQ(meta->flash_size, 0x200000u);
    EXPECT_EQ(meta->build_info.computed_code_checksum, meta->build_info.code_checksum);
    // The image stays open for reading.
    std::array<std::uint8_t, 4> word{};
    ASSERT_TRUE(meta->build_io.seek(0x14));
    // Offset 0x14 is a logical image offset. Getting build number 7181 back shows that reads
    // through the pair rejoin bytes 0-1 from half 0 with bytes 2-3 from half 1.
    ASSERT_EQ(*meta->build_io.read(word), 4u);
    EXPECT_EQ(get_be32(Bytes(word.begin(), word.end()), 0), 7181u);
}

// The values as a word-at-a-time reader through BuildIO finds them; the buffered reader must
// agree with it on awkward files too.
BuildInfo word_by_word(const std::string& path, BuildLayout layout)
{
    BuildIO io = std::move(BuildIO::open(path, layout)).value();
    BuildInfo info;
    // The buffer is zeroed first, so bytes a read does not deliver count as 0. A failed read sets
    // `failed`, and the caller then discards its whole sum.
    auto word = [&io](bool& failed) {
        std::array<std::uint8_t, 4> b{};
        if (!io.read(b)) failed = true;
        return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
            (std::uint32_t{b[2]} << 8) | b[3];
    };
    std::array<std::uint32_t, 16> h{};
    // The header bytes start zeroed, so if the file is shorter than 64 bytes the words it lacks
    // read as 0.
    if (io.seek(0)) {
        std::array<std::uint8_t, 64> b{};
        (void)io.read(b);
        for (int i = 0; i < 16; ++i) h[i] = get_be32(Bytes(b.begin(), b.end()), i * 4);
    }
    info.entry_code = (std::uint64_t{h[0]} << 32) | h[1];
    info.code_checksum = h[2], info.reserved_3 = h[3], info.code_length = h[4];
    info.build_number = h[5], info.reserved_6 = h[6], info.reserved_7 = h[7];
    info.reserved_8 = h[8], info.romfs_address = h[9], info.reserved_10 = h[10];
    info.reserved_11 = h[11], info.base_address = h[12], info.reserved_13 = h[13];
    info.reserved_14 = h[14], info.reserved_15 = h[15];
    // The code is summed only for lengths of 1 to 0x2000000 words. Otherwise
    // computed_code_checksum keeps its default.
    if (io.seek(0) && info.code_length != 0 && info.code_length <= 0x2000000) {
        bool failed = false;
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < info.code_length; ++i) {
            std::uint32_t w = word(failed);
            if (i != 2) sum += w;
        }
        info.computed_code_checksum = failed ? 0 : sum;
    }
    const std::uint64_t e = info.entry_code;
    bool fixed = false;
    // The same base rules as the table in BaseAddressFollowsTheEntryCode. Only the exact
    // 0x9FE00000 case sets `fixed`, which pins the offset at 0x200000.
    if (e == 0x1000000900000000ULL || e == 0x1000000E00000000ULL || e == 0x1000000F00000000ULL) {
        if (info.romfs_address == 0x9FE00000) {
            info.base_address = 0x9FC00000;
            fixed = true;
        } else {
            info.base_address = info.romfs_address > 0x9FE00000 ? 0x9FE00000 : 0x9F000000;
        }
    } else if (e == 0x1000011600000000ULL) {
        info.base_address = 0x9FC00000;
    }
    if (fixed) {
        info.romfs_offset = 0x200000;
    } else {
        // A NoFS address returns early, so all ROMFS fields keep their defaults.
        if (info.romfs_address == 0x4E6F4653) return info;
        info.romfs_offset = info.romfs_address - info.base_address;
    }
    const std::uint32_t length = static_cast<std::uint32_t>(*io.len());
    // Unsigned arithmetic: an offset below 8 wraps to a huge trailer position, which fails the `<
    // length` test.
    const std::uint32_t trailer = info.romfs_offset - 8;
    if (trailer < length && io.seek(trailer)) {
        bool ignored = false;
        // Trailer read errors are ignored, so a checksum word past the end stays 0 while the
        // length word still counts.
        info.romfs_length = word(ignored);
        info.romfs_checksum = word(ignored);
    }
    // The start wraps modulo 2^32. The length check after it stops zero or oversized lengths even
    // when the wrapped start lands inside the file.
    const std::uint32_t start = info.romfs_offset - 8 - 4 * info.romfs_length;
    if (start < length && io.seek(start) && info.romfs_length >= 1 &&
        info.romfs_length <= 0x2000000) {
        bool failed = false;
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < info.romfs_length; ++i) sum += word(failed);
        info.computed_romfs_checksum = failed ? 0 : sum;
    }
    return info;
}

TEST(BuildMeta, BufferedReadingAgreesWithWordByWordReading)
{
    struct Case {
        const char* what;
        std::size_t size;
        std::uint32_t code_length;
        std::uint32_t romfs_end;
        std::uint32_t romfs_length;
        std::size_t cut;  // bytes removed from the end of the file (single) or of half 0 (split)
    } cases[] = {
        // Large enough that code and ROMFS span more than one read block.
        {"blocks end on the image end", 0x80000, 0x20000, 0x80000, 0x1F000, 0},
        {"code runs past the end", 0x8000, 0x5000, 0x8000, 0x1F00, 0},
        {"file length not a multiple of 4", 0x8000, 0x2000, 0x7FF0, 0x1F00, 3},
        {"half 0 shorter than half 1", 0x8000, 0x2000, 0x7F00, 0x1001, 0x101},
        {"unaligned ROMFS end", 0x8000, 0x2000, 0x7F0A, 0x1234, 0},
    };
    for (const auto& c : cases) {
        ImageLayout layout;
        layout.size = c.size;
        layout.code_length = c.code_length;
        layout.romfs_end = c.romfs_end;
        layout.romfs_length = c.romfs_length;
        // Seeding with the code length gives each case different pseudo-random content.
        layout.seed = c.code_length;
        Bytes image = build_image(layout);

        TempDir dir;
        Bytes single = image;
        single.resize(single.size() - c.cut);
        write_bytes(dir.file("image.o"), single);
        // The halves are split from the full image before half 0 is trimmed, so in the split case
        // only half 0 is short.
        auto [half0, half1] = test::split_halves(image);
        half0.resize(half0.size() - c.cut);
        write_bytes(dir.file("flash0"), half0);
        write_bytes(dir.file("flash1"), half1);

        // Trimming 3 bytes leaves a single file whose length is not a multiple of 4, so its last
        // word is partial.
        EXPECT_EQ(info_of(dir.file("image.o")),
                  word_by_word(dir.file("image.o"), BuildLayout::single))
            << c.what << " (single)";
        EXPECT_EQ(info_of(dir.file("flash"), BuildLayout::flash_pair),
                  word_by_word(dir.file("flash"), BuildLayout::flash_pair))
            << c.what << " (flash pair)";
    }
}

}  // namespace
}  // namespace vx
