#include "wtv/buildmeta.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace vx {

namespace {

// Blocks stay a multiple of 4 so that every block starts on a word of the sequence.
constexpr std::size_t kBlockBytes = 256 * 1024;

std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
        std::uint32_t{p[3]};
}

// Wrapping sum of `words` big-endian words.
std::uint32_t sum_be32(const std::uint8_t* p, std::size_t words)
{
    std::uint32_t sum = 0;
    for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t word;
        std::memcpy(&word, p + 4 * w, 4);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
        sum += word;
    }
    return sum;
}

// Wrapping sum of `words` big-endian words from image offset `start`, skipping the word at index
// `skip` (none when it is past the end), read into `block`, which one sum leaves to the next.
// Bytes past the image count as 0; nullopt when the seek or a read fails.
std::optional<std::uint32_t> sum_words(BuildIO& io, std::uint64_t start, std::uint32_t words,
                                       std::optional<std::uint32_t> skip,
                                       std::vector<std::uint8_t>& block)
{
    if (!io.seek(start)) return std::nullopt;
    block.resize(std::min<std::size_t>(kBlockBytes, std::size_t{words} * 4));
    std::uint32_t sum = 0;
    std::uint32_t index = 0;
    std::uint64_t at = start;
    while (index < words) {
        const std::size_t take = std::min<std::size_t>(block.size() / 4, words - index);
        std::span<std::uint8_t> chunk(block.data(), take * 4);
        auto got = io.read(chunk);
        if (!got) return std::nullopt;
        // Once both files are exhausted every later word reads as 0.
        if (*got == 0) break;
        if (*got < chunk.size()) {
            // The end of the image: read again over zeros, for what a half did not give.
            std::fill(chunk.begin(), chunk.end(), 0);
            if (!io.seek(at)) return std::nullopt;
            got = io.read(chunk);
            if (!got) return std::nullopt;
        }
        sum += sum_be32(chunk.data(), take);
        if (skip && *skip >= index && *skip - index < take)
            sum -= sum_be32(chunk.data() + 4 * (*skip - index), 1);
        index += static_cast<std::uint32_t>(take);
        at += chunk.size();
    }
    return sum;
}

std::uint32_t derive_base_address(std::uint64_t entry_code, std::uint32_t romfs_address,
                                  std::uint32_t header_base, bool& romfs_offset_fixed)
{
    romfs_offset_fixed = false;
    switch (entry_code) {
    case 0x1000000900000000ULL:
    case 0x1000000E00000000ULL:
    case 0x1000000F00000000ULL:
        if (romfs_address == 0x9FE00000) {
            romfs_offset_fixed = true;
            return 0x9FC00000;
        }
        return romfs_address > 0x9FE00000 ? 0x9FE00000 : 0x9F000000;
    case 0x1000011600000000ULL:
        return 0x9FC00000;
    default:
        return header_base;
    }
}

}  // namespace

Result<BuildMeta> BuildMeta::make(std::string path, BuildLayout layout,
                                  std::optional<std::uint32_t> flash_size)
{
    auto opened = BuildIO::open(path, layout, flash_size);
    if (!opened) return opened.error();
    return read(std::move(path), std::move(opened).value());
}

BuildMeta BuildMeta::read(std::string path, BuildIO build_io)
{
    const std::uint32_t flash_size = build_io.flash_size();
    const BuildLayout layout = build_io.layout();
    BuildMeta meta{std::move(path), std::move(build_io), BuildInfo{}, flash_size, layout};
    BuildIO& io = meta.build_io;
    BuildInfo& info = meta.build_info;

    std::array<std::uint8_t, 64> header{};
    if (io.seek(0)) {
        (void)io.read(header);  // a short or failed read leaves zeros
        std::array<std::uint32_t, 16> w{};
        for (std::size_t i = 0; i < w.size(); ++i) w[i] = be32(header.data() + i * 4);
        info.entry_code = (std::uint64_t{w[0]} << 32) | w[1];
        info.code_checksum = w[2];
        info.reserved_3 = w[3];
        info.code_length = w[4];
        info.build_number = w[5];
        info.reserved_6 = w[6];
        info.reserved_7 = w[7];
        info.reserved_8 = w[8];
        info.romfs_address = w[9];
        info.reserved_10 = w[10];
        info.reserved_11 = w[11];
        info.base_address = w[12];
        info.reserved_13 = w[13];
        info.reserved_14 = w[14];
        info.reserved_15 = w[15];
    }

    std::vector<std::uint8_t> block;
    if (info.code_length != 0 && info.code_length <= kMaxChecksumWords) {
        // Word 2 is the stored checksum itself.
        info.computed_code_checksum = sum_words(io, 0, info.code_length, 2, block).value_or(0);
    }

    bool romfs_offset_fixed = false;
    info.base_address = derive_base_address(info.entry_code, info.romfs_address, info.base_address,
                                            romfs_offset_fixed);
    if (romfs_offset_fixed) {
        info.romfs_offset = 0x200000;
    } else {
        if (info.romfs_address == kNoRomfsAddress) return meta;
        info.romfs_offset = info.romfs_address - info.base_address;
    }

    // Compared in 64 bits: an image of 4 GiB or more must not wrap its length.
    auto length = io.len();
    const std::uint64_t image_length = length ? *length : 0;

    const std::uint32_t trailer = info.romfs_offset - 8;
    if (trailer < image_length && io.seek(trailer)) {
        std::array<std::uint8_t, 8> words{};
        (void)io.read(words);
        info.romfs_length = be32(words.data());
        info.romfs_checksum = be32(words.data() + 4);
    }

    const std::uint32_t start = info.romfs_offset - 8 - 4 * info.romfs_length;
    if (start < image_length && info.romfs_length != 0 && info.romfs_length <= kMaxChecksumWords) {
        info.computed_romfs_checksum =
            sum_words(io, start, info.romfs_length, std::nullopt, block).value_or(0);
    }
    return meta;
}

}  // namespace vx
