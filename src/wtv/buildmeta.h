#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.h"
#include "wtv/buildio.h"

namespace vx {

// The header words of a build image (base_address holds the derived base address) followed by
// the values worked out from the image. Every value that could not be found is 0.
struct BuildInfo {
    std::uint64_t entry_code = 0;
    std::uint32_t code_checksum = 0;
    std::uint32_t reserved_3 = 0;
    std::uint32_t code_length = 0;
    std::uint32_t build_number = 0;
    std::uint32_t reserved_6 = 0;
    std::uint32_t reserved_7 = 0;
    std::uint32_t reserved_8 = 0;
    std::uint32_t romfs_address = 0;
    std::uint32_t reserved_10 = 0;
    std::uint32_t reserved_11 = 0;
    std::uint32_t base_address = 0;
    std::uint32_t reserved_13 = 0;
    std::uint32_t reserved_14 = 0;
    std::uint32_t reserved_15 = 0;
    std::uint32_t romfs_length = 0;
    std::uint32_t romfs_checksum = 0;
    std::uint32_t romfs_offset = 0;
    std::uint32_t computed_code_checksum = 0;
    std::uint32_t computed_romfs_checksum = 0;

    bool operator==(const BuildInfo&) const = default;
};

// "NoFS" in the ROMFS address word: the image carries no ROMFS.
inline constexpr std::uint32_t kNoRomfsAddress = 0x4E6F4653;
// Longest checksummed stretch, in words, that is still believed.
inline constexpr std::uint32_t kMaxChecksumWords = 0x2000000;

struct BuildMeta {
    std::string path;
    BuildIO build_io;
    BuildInfo build_info;
    std::uint32_t flash_size = 0;
    BuildLayout layout = BuildLayout::single;

    // Fails only when the image cannot be opened; read problems leave values at 0.
    static Result<BuildMeta> make(std::string path, BuildLayout layout = BuildLayout::single,
                                  std::optional<std::uint32_t> flash_size = std::nullopt);
    // The same reading of an image already open; never fails.
    static BuildMeta read(std::string path, BuildIO build_io);
};

}  // namespace vx
