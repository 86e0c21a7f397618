#pragma once

// Shared helpers of the wtv tests: raw file access and a builder of
// synthetic build images.

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vx::test {

using Bytes = std::vector<std::uint8_t>;

inline void write_bytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The two flash halves of an image (its length a multiple of 4).
inline std::pair<Bytes, Bytes> split_halves(const Bytes& image)
{
    Bytes half0, half1;
    for (std::size_t g = 0; g + 4 <= image.size(); g += 4) {
        half0.insert(half0.end(), {image[g], image[g + 1]});
        half1.insert(half1.end(), {image[g + 2], image[g + 3]});
    }
    return {half0, half1};
}

inline void write_split(const std::string& base, const Bytes& image)
{
    auto [half0, half1] = split_halves(image);
    write_bytes(base + "0", half0);
    write_bytes(base + "1", half1);
}

inline int open_fd_count()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

inline std::uint32_t get_be32(const Bytes& image, std::size_t offset)
{
    return (std::uint32_t{image[offset]} << 24) | (std::uint32_t{image[offset + 1]} << 16) |
        (std::uint32_t{image[offset + 2]} << 8) | std::uint32_t{image[offset + 3]};
}

inline void put_be32(Bytes& image, std::size_t offset, std::uint32_t value)
{
    image[offset] = static_cast<std::uint8_t>(value >> 24);
    image[offset + 1] = static_cast<std::uint8_t>(value >> 16);
    image[offset + 2] = static_cast<std::uint8_t>(value >> 8);
    image[offset + 3] = static_cast<std::uint8_t>(value);
}

inline std::uint32_t sum_be32(const Bytes& image, std::size_t offset, std::size_t words,
                              std::optional<std::size_t> skip_index = std::nullopt)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < words; ++i) {
        if (skip_index && i == *skip_index) continue;
        const std::size_t at = offset + i * 4;
        if (at < image.size() && image.size() - at >= 4) sum += get_be32(image, at);
    }
    return sum;
}

// A build image: header, code filling the image, and (unless `romfs_end` is absent, which writes
// "NoFS") a ROMFS whose trailer ends at `romfs_end`. Checksums are right unless told otherwise.
struct ImageLayout {
    std::size_t size = 0x200000;
    std::uint32_t entry_hi = 0x10000116;  // a code that fixes the base at 0x9FC00000
    std::uint32_t entry_lo = 0;
    std::uint32_t base_address = 0x9FC00000;
    std::uint32_t build_number = 7181;
    std::uint32_t code_length = 0x1000;  // in words
    std::optional<std::uint32_t> romfs_end = 0x200000;
    std::uint32_t romfs_length = 0x60000;  // in words
    bool good_code_checksum = true;
    bool good_romfs_checksum = true;
    std::uint32_t seed = 1;
};

inline Bytes build_image(const ImageLayout& layout)
{
    Bytes image(layout.size);
    std::uint32_t state = layout.seed * 2654435761u + 12345u;
    for (auto& byte : image) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    put_be32(image, 0x00, layout.entry_hi);
    put_be32(image, 0x04, layout.entry_lo);
    put_be32(image, 0x10, layout.code_length);
    put_be32(image, 0x14, layout.build_number);
    put_be32(image, 0x30, layout.base_address);
    if (layout.romfs_end) {
        const std::uint32_t end = *layout.romfs_end;
        put_be32(image, 0x24, layout.base_address + end);
        // A ROMFS longer than what lies before its end has no sum (the reader computes none).
        const std::size_t bytes = 8 + std::size_t{layout.romfs_length} * 4;
        const std::uint32_t romfs_sum =
            bytes <= end ? sum_be32(image, end - bytes, layout.romfs_length) : 0;
        put_be32(image, end - 8, layout.romfs_length);
        put_be32(image, end - 4, layout.good_romfs_checksum ? romfs_sum : romfs_sum + 1);
    } else {
        put_be32(image, 0x24, 0x4E6F4653);
    }
    std::uint32_t code_sum = sum_be32(image, 0, layout.code_length, 2);
    put_be32(image, 0x08, layout.good_code_checksum ? code_sum : code_sum ^ 0x5A5A5A5A);
    return image;
}

}  // namespace vx::test
