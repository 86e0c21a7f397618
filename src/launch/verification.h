#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wtv/buildio.h"
#include "wtv/ssid.h"

namespace vx {

// What the examination of one BootROM or AppROM image found.
enum class BuildVerifyState : std::uint8_t {
    Valid = 1,
    ImageMissing = 2,
    FlashHalfMissing = 5,
    FlashMissing = 6,
    ParseError = 7,
    CodeChecksumMismatch = 8,
    RomfsChecksumMismatch = 9,
    BaseAddressIncorrect = 10,
};

// What the examination of the box's SSID file found.
enum class SSIDVerifyState : std::uint8_t {
    Valid = 1,
    FileMissing = 2,
    ManufactureMismatch = 3,
    CrcMismatch = 4,
    NotMAMESSID = 5,
};

// One BootROM or AppROM choice with its check result. build_number_text is filled only when
// the image's header could be read.
struct VerifiableBuildItem {
    std::string build_number_text;
    std::string value;
    std::string label;
    BuildVerifyState state = BuildVerifyState::ImageMissing;

    bool operator==(const VerifiableBuildItem&) const = default;
};

// The box's SSID choice; value, label and ssid are empty when the file is missing.
struct VerifiableSSIDItem {
    std::string value;
    std::string label;
    std::optional<SSIDInfo> ssid;
    SSIDVerifyState state = SSIDVerifyState::FileMissing;

    bool operator==(const VerifiableSSIDItem&) const = default;
};

inline constexpr std::uint32_t kBootROMBaseAddress = 0x9FC00000;
inline constexpr std::uint32_t kAppROMBaseAddresses[] = {0x9F000000, 0x9FE00000};

// Whether the file system can report on the path (stat, following links).
bool path_reportable(const std::string& path);

// Reads the image's header and sets the item's build number and state.
void check_build_header(VerifiableBuildItem& item, const std::string& path, BuildLayout layout,
                        std::span<const std::uint32_t> expected_base_addresses);

// Checks the flash pair <base>0 / <base>1; both halves present go on to the header check.
// An absent base (a name that can't be used in a path) counts as a missing pair.
void check_flash_pair(VerifiableBuildItem& item, const std::optional<std::string>& base,
                      std::span<const std::uint32_t> expected_base_addresses);

// The SSID check for the named box: CRC first, then box type, then the box's manufacturer.
SSIDVerifyState check_ssid(const SSIDInfo& ssid, std::string_view box);

// The SSID choice read from `path` with one 8-byte read; nullopt when the file is there but
// cannot be opened or read. An absent path counts as a missing file.
std::optional<VerifiableSSIDItem> read_ssid_item(const std::optional<std::string>& path,
                                                 std::string_view box);

}  // namespace vx
