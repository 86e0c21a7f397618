/*
 * Checks the files a box needs before a launch. It tests whether a path exists, whether a build
 * image's checksums and base address hold, whether both halves of a flash pair are present, and
 * whether an SSID file's CRC, box type and manufacturer fit the box. Each check writes or returns
 * one state, and the first failing test decides which state that is. check_flash_pair settles an
 * interrupted pair install before looking, then hands a complete pair to check_build_header.
 * read_ssid_item reads at most 8 bytes and passes the decoded SSID to check_ssid.
 */
#include "launch/verification.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "platform/fd.h"
#include "wtv/box_paths.h"
#include "wtv/buildmeta.h"

namespace vx {

namespace {

// Reads one request of up to 8 bytes; the rest of the buffer stays zero. Only a regular file
// is read: a FIFO there would keep the load waiting.
std::optional<std::array<std::uint8_t, 8>> read_ssid_bytes(const std::string& path)
{
    auto file = open_regular_file(path);
    if (!file) return std::nullopt;
    std::array<std::uint8_t, 8> bytes{};
    if (!read_some(file->get(), bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

}  // namespace

bool path_reportable(const std::string& path)
{
    // Any successful stat counts, whatever the file type. A dangling link, or a path in a folder
    // that cannot be searched, counts as absent.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void check_build_header(VerifiableBuildItem& item, const std::string& path, BuildLayout layout,
                        std::span<const std::uint32_t> expected_base_addresses)
{
    // The BuildMeta owns the image's files and closes them when it goes out of scope here.
    auto meta = BuildMeta::make(path, layout, std::nullopt);
    if (!meta) {
        item.state = BuildVerifyState::ParseError;
        return;
    }
    const BuildInfo& info = meta->build_info;
    // The build number is filled in before the checks, so a failed check can still show it.
    item.build_number_text = std::to_string(info.build_number);
    const bool base_expected =
        std::find(expected_base_addresses.begin(), expected_base_addresses.end(),
                  info.base_address) != expected_base_addresses.end();
    // The order decides which fault is shown: a code checksum mismatch hides both a ROMFS mismatch
    // and a wrong base address.
    if (info.code_checksum != info.computed_code_checksum) {
        item.state = BuildVerifyState::CodeChecksumMismatch;
    } else if (info.romfs_checksum != info.computed_romfs_checksum) {
        item.state = BuildVerifyState::RomfsChecksumMismatch;
    } else if (!base_expected) {
        item.state = BuildVerifyState::BaseAddressIncorrect;
    } else {
        item.state = BuildVerifyState::Valid;
    }
}

void check_flash_pair(VerifiableBuildItem& item, const std::optional<std::string>& base,
                      std::span<const std::uint32_t> expected_base_addresses)
{
    if (!base) {
        item.state = BuildVerifyState::FlashMissing;
        return;
    }
    // A pair install that a kill cut short is finished or undone before the halves are looked at.
    (void)BuildIO::settle_pair(*base);
    const bool half0 = path_reportable(*base + "0");
    const bool half1 = path_reportable(*base + "1");
    // When exactly one half exists, for example base+"0" without base+"1", the state is
    // FlashHalfMissing. Only a full pair is parsed.
    if (!half0 && !half1) {
        item.state = BuildVerifyState::FlashMissing;
    } else if (half0 != half1) {
        item.state = BuildVerifyState::FlashHalfMissing;
    } else {
        // The base path is passed, not a half's path; the flash_pair layout tells BuildMeta to
        // open both halves.
        check_build_header(item, *base, BuildLayout::flash_pair, expected_base_addresses);
    }
}

SSIDVerifyState check_ssid(const SSIDInfo& ssid, std::string_view box)
{
    // The CRC is checked first, so a corrupt SSID is never judged by its box type or manufacturer.
    if (ssid.crc != ssid.computed_crc) return SSIDVerifyState::CrcMismatch;
    if (ssid.box_type.code != SSIDBoxType::kMAME) return SSIDVerifyState::NotMAMESSID;
    // A box that is neither a Sony nor a Phil box accepts any manufacturer.
    if (is_sony_box(box) && ssid.manufacture.code != SSIDManufacture::kSony) {
        return SSIDVerifyState::ManufactureMismatch;
    }
    if (is_phil_box(box) && ssid.manufacture.code != SSIDManufacture::kPhillips) {
        return SSIDVerifyState::ManufactureMismatch;
    }
    return SSIDVerifyState::Valid;
}

std::optional<VerifiableSSIDItem> read_ssid_item(const std::optional<std::string>& path,
                                                 std::string_view box)
{
    // A missing file yields an item in FileMissing, but a present file that cannot be read yields
    // nullopt, so callers can tell the two apart.
    if (!path || !path_reportable(*path)) {
        VerifiableSSIDItem missing;
        missing.state = SSIDVerifyState::FileMissing;
        return missing;
    }
    const auto bytes = read_ssid_bytes(*path);
    if (!bytes) return std::nullopt;
    std::uint64_t raw = 0;
    // Bytes are folded in from the last one down, so file byte 0 ends up least significant. For
    // example, 01 02 00… gives 0x0201, matching decode_ssid_text.
    for (std::size_t i = bytes->size(); i-- > 0;) raw = (raw << 8) | (*bytes)[i];

    VerifiableSSIDItem item;
    item.ssid = SSIDInfo::make(raw);
    item.value = item.ssid->hex_string;
    item.label = "box type=" + SSIDBoxType::to_string(item.ssid->box_type) +
        ", box id=" + std::to_string(item.ssid->box_id) +
        ", manufacture=" + SSIDManufacture::to_string(item.ssid->manufacture);
    item.state = check_ssid(*item.ssid, box);
    return item;
}

}  // namespace vx
