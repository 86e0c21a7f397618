// Times BuildMeta::make on a 4 MiB AppROM flash pair and a 2 MiB BootROM image, the two reads a
// box load does most. Prints the median over several runs; the last line is that figure in ms.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "wtv/buildio.h"
#include "wtv/buildmeta.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_be32(Bytes& image, std::size_t at, std::uint32_t v) {
    image[at] = static_cast<std::uint8_t>(v >> 24);
    image[at + 1] = static_cast<std::uint8_t>(v >> 16);
    image[at + 2] = static_cast<std::uint8_t>(v >> 8);
    image[at + 3] = static_cast<std::uint8_t>(v);
}

std::uint32_t be32(const Bytes& image, std::size_t at) {
    return (std::uint32_t{image[at]} << 24) | (std::uint32_t{image[at + 1]} << 16) |
           (std::uint32_t{image[at + 2]} << 8) | image[at + 3];
}

// Code from offset 0 over `code_words`, ROMFS ending at the image end over `romfs_words`.
Bytes make_image(std::size_t size, std::uint32_t entry_hi, std::uint32_t base,
                 std::uint32_t code_words, std::uint32_t romfs_words) {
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
    for (std::size_t w = 0; w < romfs_words; ++w) sum += be32(image, end - 8 - 4 * romfs_words + 4 * w);
    put_be32(image, end - 8, romfs_words);
    put_be32(image, end - 4, sum);
    sum = 0;
    for (std::size_t w = 0; w < code_words; ++w) {
        if (w != 2) sum += be32(image, 4 * w);
    }
    put_be32(image, 0x08, sum);
    return image;
}

bool write_image(const std::string& path, const Bytes& image, vx::BuildLayout layout) {
    auto io = vx::BuildIO::create(path, layout);
    return io && io->write(image);
}

bool verified(const std::string& path, vx::BuildLayout layout) {
    auto meta = vx::BuildMeta::make(path, layout);
    if (!meta) return false;
    const auto& info = meta->build_info;
    return info.code_checksum == info.computed_code_checksum &&
           info.romfs_checksum == info.computed_romfs_checksum && info.romfs_length != 0;
}

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vx-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    const std::string flash = dir + "/bank0_flash";
    const std::string bootrom = dir + "/bootrom.o";

    // AppROM: 4 MiB, 1 MiB of code, ROMFS over the other 3 MiB. BootROM: 2 MiB, half each.
    const bool written =
        write_image(flash, make_image(0x400000, 0x10000009, 0x9F000000, 0x40000, 0xBFF00),
                    vx::BuildLayout::flash_pair) &&
        write_image(bootrom, make_image(0x200000, 0x10000116, 0x9FC00000, 0x40000, 0x3FF00),
                    vx::BuildLayout::single);

    constexpr int kRuns = 15;
    std::vector<double> ms;
    bool all_good = written;
    for (int run = 0; run < kRuns + 1 && all_good; ++run) {
        const auto start = std::chrono::steady_clock::now();
        all_good = verified(flash, vx::BuildLayout::flash_pair) &&
                   verified(bootrom, vx::BuildLayout::single);
        const auto stop = std::chrono::steady_clock::now();
        if (run > 0) ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (!all_good) {
        std::fprintf(stderr, "image check failed\n");
        return 1;
    }

    std::sort(ms.begin(), ms.end());
    std::printf("BuildMeta::make, 4 MiB split pair + 2 MiB single image, median of %d runs "
                "(min %.3f, max %.3f ms)\n",
                kRuns, ms.front(), ms.back());
    std::printf("%.3f\n", ms[ms.size() / 2]);
    return 0;
}
