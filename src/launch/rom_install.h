#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "wtv/buildmeta.h"

namespace vx {

// Where an installation writes a box's BootROM or AppROM, and how much.
struct InstallTarget {
    std::string path;  // a single file, or the base of a flash pair
    BuildLayout layout = BuildLayout::single;
    std::uint32_t flash_size = 0;

    bool operator==(const InstallTarget&) const = default;
};

inline constexpr std::uint32_t kBootROMFlashSize = 0x200000;

// The BootROM's target: the ROM entry named `selected_bootrom`, else the first ROM entry, as a
// single file in roms/<box>; without ROM entries, a dev box's BootROM flash pair in
// nvram/<box>; otherwise none. `rom_entries` are the box's BootROM ROM entries in list order.
std::optional<InstallTarget> bootrom_install_target(std::string_view mame_dir, std::string_view box,
                                                    const std::vector<std::string>& rom_entries,
                                                    std::string_view selected_bootrom);

// The AppROM's target: the flash pair that belongs to the BootROM at `selected_bootrom_index`,
// 4 MiB for dev and PAL boxes and 2 MiB for the others. None for a box name that cannot be
// used in a path.
std::optional<InstallTarget> approm_install_target(std::string_view mame_dir, std::string_view box,
                                                   std::size_t selected_bootrom_index);

// The computed checksums of the source written into a copy: the code checksum at offset 8 and
// the ROMFS checksum in the four bytes that end at the ROMFS offset, each only when it is not 0
// and lies inside the copy.
void patch_computed_checksums(std::span<std::uint8_t> image, const BuildInfo& source);

// What an installation changes in the copy: nothing (the source's bytes as they are), or the
// checksums computed from the source, as patch_computed_checksums writes them.
enum class ChecksumPatch { none, computed };

// Copies a source image into the target at the target's full flash size: a shorter source is
// filled up with zero bytes, a longer one is cut. The source must be a regular file; it is read
// whole (at most the flash size, plus the stretches its checksums cover) before the target is
// touched. The target's files are written as platform/staged_file.h tells (replaced whole, or
// in place where a rename would fail or change the file), a flash pair's two files as one
// group, both prepared before either is put in place, so a failure to read or prepare leaves
// the target as it was, and a kill leaves a pair that its next reader finds old or new. The
// target's folder is made when missing.
Result<void> install_build_image(const std::string& source, const InstallTarget& target,
                                 ChecksumPatch patch);

}  // namespace vx
