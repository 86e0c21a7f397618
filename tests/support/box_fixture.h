#pragma once

// Fixture MAME folders for the box-choice tests: synthetic build images, split flash pairs,
// SSID files, paths that exist but cannot be opened, and machine records with ROM entries; and
// the results of a box's examination made by hand.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "config/mame_document.h"
#include "launch/box_choice_decisions.h"
#include "support/temp_dir.h"

namespace vx::test {

using Bytes = std::vector<std::uint8_t>;

// A small build image whose base address is taken from its header (the entry code is not one
// that fixes the base). Checksums are right unless told otherwise.
struct ImageSpec {
    std::uint32_t base_address = 0x9FC00000;
    std::uint32_t build_number = 7181;
    bool good_code_checksum = true;
    bool with_romfs = true;
    bool good_romfs_checksum = true;
};
Bytes make_image(const ImageSpec& shape);

inline ImageSpec bootrom_image() { return ImageSpec{}; }
inline ImageSpec approm_image(std::uint32_t base = 0x9F000000)
{
    ImageSpec shape;
    shape.base_address = base;
    shape.build_number = 2046;
    return shape;
}

// Writes the file, creating its folders.
void write_file(const std::filesystem::path& path, const Bytes& bytes);
// Writes the flash halves <base>0 and <base>1 of the image.
void write_flash_pair(const std::filesystem::path& base, const Bytes& image);
// Puts a Unix socket at `path`: the file system reports on it, but it cannot be opened as a
// file, not even by root.
void make_unopenable(const std::filesystem::path& path);

// The 8 file bytes of an SSID (byte 0 is the least significant byte of `raw`).
Bytes ssid_bytes(std::uint64_t raw);

// One ROM entry of a machine; absent members stay absent.
struct RomEntry {
    std::optional<std::string> name;
    std::optional<std::string> region;
};
// A box record: BIOS sets as (name, description) pairs; no list when the vector is empty.
MAMEMachineNode box_machine(const std::string& name,
                            const std::vector<std::pair<std::string, std::string>>& biossets,
                            const std::vector<RomEntry>& roms, const std::string& description = "");
// The -listxml text of these machines.
std::string box_list_xml(const std::vector<MAMEMachineNode>& machines);

// A MAME folder in a temporary folder: <root>/mame is the MAME path.
class MameFolder : public TempDir {
public:
    std::filesystem::path mame_path() const { return path() / "mame"; }
    std::filesystem::path rom(const std::string& box, const std::string& file) const
    {
        return path() / "roms" / box / file;
    }
    std::filesystem::path nvram(const std::string& folder, const std::string& file) const
    {
        return path() / "nvram" / folder / file;
    }
    // A configuration pointing at this folder, with the given machines and BootROM choice.
    LauncherConfig config(std::vector<MAMEMachineNode> machines,
                          std::optional<std::string> selected_bootrom = std::nullopt) const;
};

// A SSID whose CRC is right, of the given box type and manufacturer.
std::uint64_t good_ssid(std::uint8_t box_type, std::uint16_t manufacture);

// A BootROM or AppROM choice in `state`; valid ones carry build number 7181.
VerifiableBuildItem build_item(std::string value, BuildVerifyState state);

// The SSID choice of `raw` for `box`, labelled "label", with the state its check gives.
VerifiableSSIDItem ssid_item(std::uint64_t raw, const std::string& box);

// A box's results: BootROMs "bootrom.o" (valid) and "bootrom_b.o" (in `bootrom`, selected) when
// `bootrom` is given, the AppROM flash in `approm`, and the SSID when given.
SelectedBoxConfig box_results(std::optional<BuildVerifyState> bootrom, BuildVerifyState approm,
                              std::optional<VerifiableSSIDItem> ssid, std::string box = "wtv1dev");

}  // namespace vx::test
