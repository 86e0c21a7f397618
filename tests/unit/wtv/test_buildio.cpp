/*
 * BuildIO reads and writes a build image either as one file or, in the flash_pair layout, as two
 * files named by appending "0" and "1" to a base path. In the pair layout the image moves in
 * 4-byte groups: the first two bytes of each group belong to half 0 and the next two to half 1, so
 * image offset n sits at offset n/2 in each file. The tests check writing with padding, reading
 * back, short files, seek, len, failure on open, buffer-length checks that stop the program, the
 * single layout, file mode on create and that moving a BuildIO moves its open files. must_open and
 * must_create report an error as a test failure and then unwrap the result.
 */
#include "wtv/buildio.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "unit/wtv/wtv_test_util.h"

namespace vx {
namespace {

using test::Bytes;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;

// Records the OS message when opening fails; the unwrap after it assumes success.
BuildIO must_open(const std::string& path, BuildLayout layout)
{
    auto io = BuildIO::open(path, layout);
    if (!io) ADD_FAILURE() << "open " << path << ": " << io.error().message;
    return std::move(io).value();
}

BuildIO must_create(const std::string& path, BuildLayout layout = BuildLayout::single)
{
    auto io = BuildIO::create(path, layout);
    if (!io) ADD_FAILURE() << "create " << path << ": " << io.error().message;
    return std::move(io).value();
}

// Six bytes end in a 2-byte group: 4 and 5 go to half 0 while half 1 gets two zero bytes, and the
// count of 8 includes that padding.
TEST(BuildIOSplit, WriteLaysOutAlternateWordsAndPadsAShortLastGroup)
{
    struct Case {
        Bytes data;
        Bytes half0, half1;
        std::size_t count;
    } cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 4, 5}, {2, 3, 6, 7}, 8},
        {{0, 1, 2, 3, 4, 5}, {0, 1, 4, 5}, {2, 3, 0, 0}, 8},
        {{9, 8, 7, 6}, {9, 8}, {7, 6}, 4},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string base = dir.file("bank0_flash");
        {
            BuildIO io = must_create(base, BuildLayout::flash_pair);
            auto written = io.write(c.data);
            ASSERT_TRUE(written) << written.error().message;
            EXPECT_EQ(*written, c.count);
        }
        EXPECT_EQ(read_bytes(base + "0"), c.half0);
        EXPECT_EQ(read_bytes(base + "1"), c.half1);
    }
}

TEST(BuildIOSplit, ReadJoinsTheHalvesBack)
{
    TempDir dir;
    const std::string base = dir.file("flash");
    const Bytes image = {0, 1, 2, 3, 4, 5, 6, 7};
    {
        BuildIO io = must_create(base, BuildLayout::flash_pair);
        ASSERT_TRUE(io.write(image));
    }
    BuildIO io = must_open(base, BuildLayout::flash_pair);
    Bytes back(8, 0xEE);
    auto got = io.read(back);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 8u);
    EXPECT_EQ(back, image);
}

// The second group is only two bytes long, so it takes A2 A3 from half 0 and nothing from half 1.
TEST(BuildIOSplit, SixByteReadTakesTwoBytesFromHalf1Only)
{
    TempDir dir;
    const std::string base = dir.file("flash");
    write_bytes(base + "0", {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5});
    write_bytes(base + "1", {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5});
    BuildIO io = must_open(base, BuildLayout::flash_pair);

    Bytes first(6, 0xEE);
    ASSERT_EQ(*io.read(first), 6u);
    EXPECT_EQ(first, (Bytes{0xA0, 0xA1, 0xB0, 0xB1, 0xA2, 0xA3}));

    // Half 0 moved on by 4 bytes, half 1 by 2.
    Bytes next(4, 0xEE);
    ASSERT_EQ(*io.read(next), 4u);
    EXPECT_EQ(next, (Bytes{0xA4, 0xA5, 0xB2, 0xB3}));
}

// Bytes that neither half can supply keep the 0xEE they held, and the count gives only the bytes
// actually copied.
TEST(BuildIOSplit, ShortHalvesLeaveUnfilledBytesAlone)
{
    struct Case {
        Bytes half0, half1;
        Bytes expected;
        std::size_t count;
    } cases[] = {
        // Half 0 ends mid-word: one byte, then nothing more from it.
        {{0xA0, 0xA1, 0xA2},
         {0xB0, 0xB1, 0xB2, 0xB3},
         {0xA0, 0xA1, 0xB0, 0xB1, 0xA2, 0xEE, 0xB2, 0xB3},
         7},
        // Half 1 shorter than half 0.
        {{0xA0, 0xA1, 0xA2, 0xA3}, {0xB0}, {0xA0, 0xA1, 0xB0, 0xEE, 0xA2, 0xA3, 0xEE, 0xEE}, 5},
        // Both empty.
        {{}, {}, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string base = dir.file("flash");
        write_bytes(base + "0", c.half0);
        write_bytes(base + "1", c.half1);
        BuildIO io = must_open(base, BuildLayout::flash_pair);
        Bytes buffer(8, 0xEE);
        auto got = io.read(buffer);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.count);
        EXPECT_EQ(buffer, c.expected);
    }
}

TEST(BuildIOSplit, LongReadsAndWritesKeepTheLayoutByteForByte)
{
    // Buffers long enough for words to move many at a time, halves of every length around
    // theirs (ending in the middle of a word too): each byte lands where the layout puts it, one
    // group after the other, and bytes a short half did not give keep what they held.
    std::uint32_t state = 12345;
    // Fixed-seed linear congruential generator, so every run sees the same data; its high byte is
    // the next value.
    auto next_byte = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    };
    for (const std::size_t n : {36u, 66u, 4096u, 4102u}) {
        // A trailing 2-byte group draws on half 0 only, so for n = 66 half 0 feeds 16 + 1 = 17
        // groups and half 1 feeds 16.
        const std::size_t groups0 = n / 4 + (n % 4 == 2 ? 1 : 0), groups1 = n / 4;
        // Half 0 is full, one byte short (ending mid-word), much shorter, or empty.
        for (const std::size_t len0 : {groups0 * 2, groups0 * 2 - 1, groups0 + 3, std::size_t{0}}) {
            // Half 1 is full, three bytes short, or half its full length.
            for (const std::size_t len1 : {groups1 * 2, groups1 * 2 - 3, groups1 / 2}) {
                SCOPED_TRACE(std::to_string(n) + " bytes from halves of " + std::to_string(len0) +
                             " and " + std::to_string(len1));
                Bytes half0(len0), half1(len1);
                for (auto& b : half0) b = next_byte();
                for (auto& b : half1) b = next_byte();
                TempDir dir;
                const std::string base = dir.file("flash");
                write_bytes(base + "0", half0);
                write_bytes(base + "1", half1);
                Bytes expected(n, 0xEE);
                // Byte i of group g comes from offset 2g + i of a half when that half is long
                // enough; half 1 serves only groups that fit whole in the buffer.
                for (std::size_t g = 0; 4 * g < n; ++g) {
                    for (std::size_t i = 0; i < 2; ++i) {
                        if (2 * g + i < len0) expected[4 * g + i] = half0[2 * g + i];
                        if (4 * g + 4 <= n && 2 * g + i < len1)
                            expected[4 * g + 2 + i] = half1[2 * g + i];
                    }
                }
                BuildIO io = must_open(base, BuildLayout::flash_pair);
                Bytes buffer(n, 0xEE);
                auto got = io.read(buffer);
                ASSERT_TRUE(got);
                // Each half gives what it holds, capped at what the buffer asks of it.
                EXPECT_EQ(*got, std::min(len0, groups0 * 2) + std::min(len1, groups1 * 2));
                EXPECT_TRUE(buffer == expected);
            }
        }
        Bytes image(n);
        for (auto& b : image) b = next_byte();
        // file_contents gives the bytes each file would hold for this image, one entry per file.
        const auto halves = BuildIO::file_contents(image, BuildLayout::flash_pair);
        ASSERT_EQ(halves.size(), 2u);
        // Half 1 is sized like half 0 and filled with zeros, because a short last group is padded
        // in half 1 as write pads it.
        Bytes half0(groups0 * 2), half1(groups0 * 2, 0);
        for (std::size_t i = 0; i < n; ++i)
            (i % 4 < 2 ? half0 : half1)[i / 4 * 2 + i % 2] = image[i];
        EXPECT_TRUE(halves[0] == half0) << n;
        EXPECT_TRUE(halves[1] == half1) << n;
    }
}

TEST(BuildIOSplit, SeekHalvesTheOffsetForBothFiles)
{
    TempDir dir;
    const std::string base = dir.file("flash");
    Bytes half0(16), half1(16);
    for (int i = 0; i < 16; ++i) {
        half0[i] = static_cast<std::uint8_t>(0xA0 + i);
        half1[i] = static_cast<std::uint8_t>(0xB0 + i);
    }
    write_bytes(base + "0", half0);
    write_bytes(base + "1", half1);
    BuildIO io = must_open(base, BuildLayout::flash_pair);

    struct Case {
        std::uint64_t offset;
        std::uint64_t result;
        Bytes next4;
    } cases[] = {
        {8, 8, {0xA4, 0xA5, 0xB4, 0xB5}},
        {10, 10, {0xA5, 0xA6, 0xB5, 0xB6}},  // not a multiple of 4, halved all the same
        {0, 0, {0xA0, 0xA1, 0xB0, 0xB1}},
    };
    // seek returns the offset asked for and moves each half to half of it: offset 10 puts both at
    // 5, so the next four bytes are A5 A6 B5 B6.
    for (const auto& c : cases) {
        auto pos = io.seek(c.offset);
        ASSERT_TRUE(pos);
        EXPECT_EQ(*pos, c.result);
        Bytes buffer(4);
        ASSERT_EQ(*io.read(buffer), 4u);
        EXPECT_EQ(buffer, c.next4) << "offset " << c.offset;
    }
}

TEST(BuildIOSplit, LenIsTwiceHalf0WhateverHalf1Holds)
{
    TempDir dir;
    const std::string base = dir.file("flash");
    write_bytes(base + "0", Bytes(0x100000));
    write_bytes(base + "1", Bytes(10));
    BuildIO io = must_open(base, BuildLayout::flash_pair);
    auto length = io.len();
    ASSERT_TRUE(length);
    // Twice half 0's 0x100000 bytes; the 10 bytes of half 1 play no part.
    EXPECT_EQ(*length, 0x200000u);
}

TEST(BuildIOSplit, OpenWithAMissingHalfFailsAndKeepsNothingOpen)
{
    TempDir dir;
    const std::string base = dir.file("bank0_flash");
    write_bytes(base + "0", Bytes(8));
    const int before = test::open_fd_count();
    auto io = BuildIO::open(base, BuildLayout::flash_pair);
    ASSERT_FALSE(io);
    // The error carries the OS text for a missing file, and the count of open descriptors shows
    // half 0 was closed again.
    EXPECT_EQ(io.error().message, std::strerror(ENOENT));
    EXPECT_EQ(test::open_fd_count(), before);

    std::filesystem::remove(base + "0");
    write_bytes(base + "1", Bytes(8));
    // With half 0 missing instead, open fails the same way.
    EXPECT_FALSE(BuildIO::open(base, BuildLayout::flash_pair));
    EXPECT_EQ(test::open_fd_count(), before);
}

// Lengths under 4 fail one check and odd lengths from 5 up the other; the messages are regular
// expressions, hence the escaped dot, and each open runs inside the dying statement.
TEST(BuildIOSplit, BadBufferLengthsStopTheProgram)
{
    TempDir dir;
    const std::string base = dir.file("flash");
    write_bytes(base + "0", Bytes(8));
    write_bytes(base + "1", Bytes(8));
    struct Case {
        std::size_t length;
        const char* message;
    } cases[] = {
        {0, "Buffer needs to be greater than 4 bytes\\."},
        {2, "Buffer needs to be greater than 4 bytes\\."},
        {3, "Buffer needs to be greater than 4 bytes\\."},
        {5, "Buffer needs to be a multiple of 2\\."},
        {7, "Buffer needs to be a multiple of 2\\."},
    };
    for (const auto& c : cases) {
        Bytes buffer(c.length);
        EXPECT_DEATH(
            {
                BuildIO io = std::move(BuildIO::open(base, BuildLayout::flash_pair)).value();
                (void)io.read(buffer);
            },
            c.message)
            << "read of " << c.length;
        EXPECT_DEATH(
            {
                BuildIO io =
                    std::move(BuildIO::create(dir.file("out"), BuildLayout::flash_pair)).value();
                (void)io.write(buffer);
            },
            c.message)
            << "write of " << c.length;
    }
}

// In the single layout a 5-byte write and a 4-byte buffer pass, so the pair layout's buffer rules
// do not apply here.
TEST(BuildIOSingle, ReadsWritesAndSeeksTheFileAsItIs)
{
    TempDir dir;
    const std::string path = dir.file("image.o");
    {
        BuildIO io = must_create(path);
        ASSERT_EQ(*io.write(Bytes{1, 2, 3, 4, 5}), 5u);
    }
    EXPECT_EQ(read_bytes(path), (Bytes{1, 2, 3, 4, 5}));

    BuildIO io = must_open(path, BuildLayout::single);
    EXPECT_EQ(*io.len(), 5u);
    ASSERT_EQ(*io.seek(3), 3u);
    Bytes buffer(4, 0xEE);
    // Only two bytes are left after offset 3, so the rest of the buffer keeps 0xEE.
    EXPECT_EQ(*io.read(buffer), 2u);
    EXPECT_EQ(buffer, (Bytes{4, 5, 0xEE, 0xEE}));
    // At the end: nothing read, buffer untouched.
    EXPECT_EQ(*io.read(buffer), 0u);
    EXPECT_EQ(buffer, (Bytes{4, 5, 0xEE, 0xEE}));
}

TEST(BuildIOSingle, OpenOfAMissingFileCarriesTheOSError)
{
    TempDir dir;
    auto io = BuildIO::open(dir.file("none.o"));
    ASSERT_FALSE(io);
    EXPECT_EQ(io.error().message, std::strerror(ENOENT));
}

// Creating truncates: an old 100-byte half 0 ends up holding just the two new bytes.
TEST(BuildIOCreate, TruncatesAndUsesMode0666UnderTheUmask)
{
    // Under umask 0 the mode itself shows; under 027 that the mask narrows it.
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{0, 0666}, {027, 0640}}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        const std::string base = dir.file("flash");
        write_bytes(base + "0", Bytes(100, 1));
        const mode_t old_mask = ::umask(mask);
        {
            BuildIO io = must_create(base, BuildLayout::flash_pair);
            ASSERT_TRUE(io.write(Bytes{1, 2, 3, 4}));
        }
        ::umask(old_mask);
        EXPECT_EQ(read_bytes(base + "0"), (Bytes{1, 2}));
        EXPECT_EQ(read_bytes(base + "1"), (Bytes{3, 4}));
        struct stat st {};
        ASSERT_EQ(::stat((base + "1").c_str(), &st), 0);
        // 0666 under umask 027 leaves 0640; half 1 is checked as a file create has just made.
        EXPECT_EQ(st.st_mode & 0777, mode);
    }
}

TEST(BuildIOOwnership, MovingKeepsTheFilesAndDroppingClosesThem)
{
    TempDir dir;
    const std::string base = dir.file("flash");
    write_bytes(base + "0", {1, 2, 5, 6});
    write_bytes(base + "1", {3, 4, 7, 8});
    const int before = test::open_fd_count();
    {
        BuildIO first = must_open(base, BuildLayout::flash_pair);
        BuildIO moved = std::move(first);
        // Two descriptors after the move show it hands over the files rather than opening more.
        EXPECT_EQ(test::open_fd_count(), before + 2);
        Bytes buffer(8);
        ASSERT_EQ(*moved.read(buffer), 8u);
        EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));

        // Assigning over an open image closes its old files.
        moved = must_open(base, BuildLayout::flash_pair);
        // Assigning a new open pair closes the old pair, so the count stays two above the start.
        EXPECT_EQ(test::open_fd_count(), before + 2);
    }
    // Dropping the last BuildIO closes both files.
    EXPECT_EQ(test::open_fd_count(), before);
}

}  // namespace
}  // namespace vx
