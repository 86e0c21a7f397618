// The flash pair's own costs. Times BuildMeta::make on a 4 MiB AppROM flash pair and a 2 MiB
// BootROM image, the two reads a box load does most, against the floor of reading and summing
// their files; and the install of a 4 MiB AppROM into a pair against a copy of the same bytes
// into two synced files, and against the file system's own work of a replacement as one group
// (two new files and a record, synced, renamed). Prints the medians over several runs and their
// ratios; the last line is the check's median in ms.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launch/rom_install.h"
#include "wtv/buildio.h"
#include "wtv/buildmeta.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_be32(Bytes& image, std::size_t at, std::uint32_t v)
{
    image[at] = static_cast<std::uint8_t>(v >> 24);
    image[at + 1] = static_cast<std::uint8_t>(v >> 16);
    image[at + 2] = static_cast<std::uint8_t>(v >> 8);
    image[at + 3] = static_cast<std::uint8_t>(v);
}

std::uint32_t be32(const Bytes& image, std::size_t at)
{
    return (std::uint32_t{image[at]} << 24) | (std::uint32_t{image[at + 1]} << 16) |
        (std::uint32_t{image[at + 2]} << 8) | image[at + 3];
}

// Code from offset 0 over `code_words`, ROMFS ending at the image end over `romfs_words`.
Bytes make_image(std::size_t size, std::uint32_t entry_hi, std::uint32_t base,
                 std::uint32_t code_words, std::uint32_t romfs_words)
{
    Bytes image(size);
    std::uint32_t state = 0x9E3779B9u ^ static_cast<std::uint32_t>(size);
    for (auto& b : image) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    put_be32(image, 0x00, entry_hi);
    put_be32(image, 0x04, 0);
    put_be32(image, 0x10, code_words);
    put_be32(image, 0x14, 16276);
    put_be32(image, 0x24, base + static_cast<std::uint32_t>(size));
    put_be32(image, 0x30, base);
    const std::size_t end = size;
    std::uint32_t sum = 0;
    for (std::size_t w = 0; w < romfs_words; ++w)
        sum += be32(image, end - 8 - 4 * romfs_words + 4 * w);
    put_be32(image, end - 8, romfs_words);
    put_be32(image, end - 4, sum);
    sum = 0;
    for (std::size_t w = 0; w < code_words; ++w) {
        if (w != 2) sum += be32(image, 4 * w);
    }
    put_be32(image, 0x08, sum);
    return image;
}

bool write_image(const std::string& path, const Bytes& image, vx::BuildLayout layout)
{
    auto io = vx::BuildIO::create(path, layout);
    return io && io->write(image);
}

bool verified(const std::string& path, vx::BuildLayout layout)
{
    auto meta = vx::BuildMeta::make(path, layout);
    if (!meta) return false;
    const auto& info = meta->build_info;
    return info.code_checksum == info.computed_code_checksum &&
        info.romfs_checksum == info.computed_romfs_checksum && info.romfs_length != 0;
}

// The floors work in buffers made once, so that what the other shapes leave in the heap does not
// change their figures.

// The least a check can do: every byte of the files read once, in the same blocks, and summed
// as big-endian words.
bool read_and_sum(const std::vector<std::string>& files, std::uint32_t& sum, Bytes& block)
{
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        ssize_t got = 0;
        while ((got = ::read(fd, block.data(), block.size())) > 0) {
            for (ssize_t at = 0; at + 4 <= got; at += 4) {
                std::uint32_t word;
                std::memcpy(&word, block.data() + at, 4);
                sum += __builtin_bswap32(word);
            }
        }
        ::close(fd);
        if (got < 0) return false;
    }
    return true;
}

// The 4 MiB source, whole.
bool read_source(const std::string& source, Bytes& bytes)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const ssize_t got = ::read(in, bytes.data(), bytes.size());
    ::close(in);
    return got == static_cast<ssize_t>(bytes.size());
}

// What an install must do at least: the source read, and its bytes written to two files of half
// its size, each synced.
bool copy_and_sync(const std::string& source, const std::string& to, Bytes& bytes)
{
    if (!read_source(source, bytes)) return false;
    for (int half = 0; half < 2; ++half) {
        const std::string file = to + std::to_string(half);
        const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) return false;
        const std::size_t size = bytes.size() / 2;
        const bool written =
            ::write(out, bytes.data() + half * size, size) == static_cast<ssize_t>(size) &&
            ::fsync(out) == 0;
        ::close(out);
        if (!written) return false;
    }
    return true;
}

// What a replacement of the pair as one group must do at least: the same two new files and a
// small record beside them, written back together and synced, then renamed over the old files.
bool group_floor(const std::string& source, const std::string& to, Bytes& bytes)
{
    if (!read_source(source, bytes)) return false;
    const std::string names[] = {to + "0.new", to + "1.new", to + ".record"};
    int fds[3];
    bool done = true;
    for (int i = 0; i < 3; ++i) {
        fds[i] = ::open(names[i].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fds[i] < 0) return false;
        const std::size_t size = i < 2 ? bytes.size() / 2 : 200;
        const std::uint8_t* from = bytes.data() + (i < 2 ? i * size : 0);
        done = done && ::write(fds[i], from, size) == static_cast<ssize_t>(size);
    }
    for (const int fd : fds) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    for (const int fd : fds) done = done && ::fsync(fd) == 0;
    for (int i = 0; i < 2; ++i)
        done = done && ::rename(names[i].c_str(), (to + std::to_string(i)).c_str()) == 0;
    done = done && ::unlink(names[2].c_str()) == 0;
    for (const int fd : fds) ::close(fd);
    return done;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vx-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    const std::string flash = dir + "/bank0_flash";
    const std::string bootrom = dir + "/bootrom.o";
    const std::string source = dir + "/approm.o";
    const std::string installed = dir + "/nvram/wtv1pal/bank0_flash";
    const std::string copied = dir + "/copy";
    const std::string grouped = dir + "/group";

    // AppROM: 4 MiB, 1 MiB of code, ROMFS over the other 3 MiB. BootROM: 2 MiB, half each.
    const Bytes approm = make_image(0x400000, 0x10000009, 0x9F000000, 0x40000, 0xBFF00);
    const bool written = write_image(flash, approm, vx::BuildLayout::flash_pair) &&
        write_image(bootrom, make_image(0x200000, 0x10000116, 0x9FC00000, 0x40000, 0x3FF00),
                    vx::BuildLayout::single) &&
        write_image(source, approm, vx::BuildLayout::single);
    const auto target = vx::approm_install_target(dir, "wtv1pal", 0);

    // The shapes take turns, so that each sees the same load of a shared machine.
    constexpr int kRuns = 31;
    std::vector<double> check, floor, install, copy, group;
    auto timed = [](std::vector<double>& into, bool record, auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        const bool done = work();
        const auto stop = std::chrono::steady_clock::now();
        if (record) into.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        return done;
    };
    bool all_good = written && target;
    std::uint32_t sum = 0;
    Bytes block(256 * 1024), bytes(0x400000);
    for (int run = 0; run < kRuns + 1 && all_good; ++run) {
        const bool record = run > 0;
        all_good = timed(check, record,
                         [&] {
                             return verified(flash, vx::BuildLayout::flash_pair) &&
                                 verified(bootrom, vx::BuildLayout::single);
                         }) &&
            timed(floor, record,
                  [&] {
                      return read_and_sum({flash + "0", flash + "1", bootrom}, sum, block);
                  }) &&
            timed(install, record,
                  [&] {
                      return vx::install_build_image(source, *target, vx::ChecksumPatch::computed)
                          .ok();
                  }) &&
            timed(copy, record, [&] { return copy_and_sync(source, copied, bytes); }) &&
            timed(group, record, [&] { return group_floor(source, grouped, bytes); });
    }
    all_good = all_good && verified(installed, vx::BuildLayout::flash_pair);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (!all_good) {
        std::fprintf(stderr, "an image check, install or copy failed\n");
        return 1;
    }

    std::printf("medians of %d runs, taking turns (sum %08x)\n", kRuns, sum);
    std::printf("check: BuildMeta::make of a 4 MiB pair and a 2 MiB image   %8.3f ms\n",
                median(check));
    std::printf("floor: their files read and summed                         %8.3f ms\n",
                median(floor));
    std::printf("install: a 4 MiB AppROM into a pair                        %8.3f ms\n",
                median(install));
    std::printf("copy: the same bytes into two files, synced                %8.3f ms\n",
                median(copy));
    std::printf("group: two new files and a record, synced at once, renamed %8.3f ms\n",
                median(group));
    std::printf("check/floor %.2f  install/copy %.2f  group/copy %.2f\n",
                median(check) / median(floor), median(install) / median(copy),
                median(group) / median(copy));
    std::printf("%.3f\n", median(check));
    return 0;
}
