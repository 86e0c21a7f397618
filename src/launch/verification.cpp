#include "launch/verification.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>

#include "platform/fd.h"
#include "wtv/box_paths.h"
#include "wtv/buildmeta.h"

namespace vx {

namespace {

// Reads one request of up to 8 bytes; the rest of the buffer stays zero. Only a regular file
// is read: a FIFO there would keep the load waiting.
std::optional<std::array<std::uint8_t, 8>> read_ssid_bytes(const std::string& path) {
    auto file = open_regular_file(path);
    if (!file) return std::nullopt;
    std::array<std::uint8_t, 8> bytes{};
    if (!read_some(file->get(), bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

}  // namespace

bool path_reportable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void check_build_header(VerifiableBuildItem& item, const std::string& path,
                        BuildLayout layout,
                        std::span<const std::uint32_t> expected_base_addresses) {
    // The BuildMeta owns the image's files and closes them when it goes out of scope here.
    auto meta = BuildMeta::make(path, layout, std::nullopt);
    if (!meta) {
        item.state = BuildVerifyState::ParseError;
        return;
    }
    const BuildInfo& info = meta->build_info;
    item.build_number_text = std::to_string(info.build_number);
    const bool base_expected =
        std::find(expected_base_addresses.begin(), expected_base_addresses.end(),
                  info.base_address) != expected_base_addresses.end();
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
                      std::span<const std::uint32_t> expected_base_addresses) {
    if (!base) {
        item.state = BuildVerifyState::FlashMissing;
        return;
    }
    // A pair install that a kill cut short is finished or undone before the halves are looked at.
    (void)BuildIO::settle_pair(*base);
    const bool half0 = path_reportable(*base + "0");
    const bool half1 = path_reportable(*base + "1");
    if (!half0 && !half1) {
        item.state = BuildVerifyState::FlashMissing;
    } else if (half0 != half1) {
        item.state = BuildVerifyState::FlashHalfMissing;
    } else {
        check_build_header(item, *base, BuildLayout::flash_pair, expected_base_addresses);
    }
}

std::vector<VerifiableBuildItem> get_bootroms(const Paths& paths, const ExeLocation& exe,
                                              const MAMEMachineNode& machine) {
    const std::string box = machine.name.value_or("");
    const std::string dir = mame_dir_from_paths(paths, exe);
    const std::uint32_t bootrom_base[] = {kBootROMBaseAddress};

    // A later BIOS set with the same file name replaces the earlier description.
    std::map<std::string, std::string> labels;
    if (machine.biosset) {
        for (const auto& set : *machine.biosset) {
            labels.insert_or_assign(set.name.value_or("") + ".o", set.description.value_or(""));
        }
    }

    std::vector<VerifiableBuildItem> items;
    // The accepted entries (no SSID ROM, only BIOS-set files and bootrom.o, names usable in a
    // path) are the ones the BootROM installation writes too.
    for (const auto& name : bootrom_rom_entries(machine)) {
        VerifiableBuildItem item;
        item.value = name;
        if (auto found = labels.find(name); found != labels.end()) item.label = found->second;
        const auto path = bootrom_rom_path(dir, box, name);
        if (!path || !path_reportable(*path)) {
            item.state = BuildVerifyState::ImageMissing;
        } else {
            check_build_header(item, *path, BuildLayout::single, bootrom_base);
        }
        items.push_back(std::move(item));
    }

    if (items.empty() && is_dev_box(box)) {
        VerifiableBuildItem item;
        item.value = "bootrom_flash";
        item.label = "BootROM Flash Build";
        check_flash_pair(item, bootrom_flash_path(dir, box), bootrom_base);
        items.push_back(std::move(item));
    }
    return items;
}

SSIDVerifyState check_ssid(const SSIDInfo& ssid, std::string_view box) {
    if (ssid.crc != ssid.computed_crc) return SSIDVerifyState::CrcMismatch;
    if (ssid.box_type.code != SSIDBoxType::kMAME) return SSIDVerifyState::NotMAMESSID;
    if (is_sony_box(box) && ssid.manufacture.code != SSIDManufacture::kSony) {
        return SSIDVerifyState::ManufactureMismatch;
    }
    if (is_phil_box(box) && ssid.manufacture.code != SSIDManufacture::kPhillips) {
        return SSIDVerifyState::ManufactureMismatch;
    }
    return SSIDVerifyState::Valid;
}

std::optional<VerifiableSSIDItem> read_ssid_item(const std::optional<std::string>& path,
                                                 std::string_view box) {
    if (!path || !path_reportable(*path)) {
        VerifiableSSIDItem missing;
        missing.state = SSIDVerifyState::FileMissing;
        return missing;
    }
    const auto bytes = read_ssid_bytes(*path);
    if (!bytes) return std::nullopt;
    std::uint64_t raw = 0;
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
