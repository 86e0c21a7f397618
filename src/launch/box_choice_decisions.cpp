#include "launch/box_choice_decisions.h"

#include <cstdio>
#include <utility>

#include "wtv/box_paths.h"

namespace vx {

namespace {

HintedRow build_row(const VerifiableBuildItem& item) {
    return HintedRow{item.build_number_text, item.label, item.value};
}

}  // namespace

SelectedBoxConfig build_selected_box_config(const LauncherConfig& config,
                                            const std::string& selected_box) {
    SelectedBoxConfig result;
    result.box_name = selected_box;
    const MAMEMachineNode* machine = find_machine(config.mame_document, selected_box);
    if (!machine) return result;

    const Paths& paths = config.persistent_config.paths;
    const std::string box = machine->name.value_or("");
    const std::string dir = mame_dir_from_paths(paths, config.exe);

    result.bootroms = get_bootroms(paths, config.exe, *machine);
    const std::string wanted = config.persistent_config.mame_options.selected_bootrom.value_or("");
    // The last equal item counts.
    for (std::size_t i = 0; i < result.bootroms.size(); ++i) {
        if (result.bootroms[i].value == wanted) {
            result.selected_bootrom = result.bootroms[i];
            result.selected_bootrom_index = i;
        }
    }
    if (!result.selected_bootrom && !result.bootroms.empty()) {
        result.selected_bootrom = result.bootroms.front();
        result.selected_bootrom_index = 0;
    }

    // Each BootROM keeps its own AppROM flash, so the one examined follows the selection.
    VerifiableBuildItem approm;
    approm.value = "bank0_flash";
    approm.label = "AppROM Flash Build";
    check_flash_pair(approm, approm_flash_path(dir, box, result.selected_bootrom_index),
                     kAppROMBaseAddresses);
    result.approms.push_back(approm);
    result.selected_approm = std::move(approm);

    if (auto ssid = read_ssid_item(ssid_file_path(dir, box, ssid_file_name(machine)), box)) {
        result.ssids.push_back(*ssid);
        result.selected_ssid = std::move(ssid);
    }
    return result;
}

std::optional<std::string> bootrom_error_text(BuildVerifyState state) {
    switch (state) {
        case BuildVerifyState::Valid:
            return std::nullopt;
        case BuildVerifyState::ImageMissing:
            return "The BootROM image doesn't exist. Please choose a bootrom.o file!";
        case BuildVerifyState::FlashHalfMissing:
            return "Found one BootROM flash file but couldn't find the other. Choosing a new "
                   "bootrom.o file may fix this.";
        case BuildVerifyState::FlashMissing:
            return "Couldn't find a BootROM. The flash files may be missing? Choosing a new "
                   "bootrom.o file may fix this.";
        case BuildVerifyState::ParseError:
            return "Error parsing BootROM image? Please choose a bootrom.o file!";
        case BuildVerifyState::CodeChecksumMismatch:
            return "BootROM code checksum mismatch! Did you choose an image that's too large? "
                   "Please choose a new bootrom.o file if it doesn't run!";
        case BuildVerifyState::RomfsChecksumMismatch:
            return "BootROM ROMFS checksum mismatch! Did you choose an image that's too large? "
                   "Please choose a new bootrom.o file if it doesn't run!";
        case BuildVerifyState::BaseAddressIncorrect:
            return "BootROM base address incorrect! Did you choose an AppROM image? Please "
                   "choose a new bootrom.o file if it doesn't run!";
    }
    return std::nullopt;
}

std::optional<std::string> approm_error_text(BuildVerifyState state) {
    switch (state) {
        case BuildVerifyState::Valid:
        // The AppROM is always a flash pair: a single missing image cannot occur.
        case BuildVerifyState::ImageMissing:
            return std::nullopt;
        case BuildVerifyState::FlashHalfMissing:
            return "Found one AppROM flash file but couldn't find the other. Choosing a new "
                   "approm.o file may fix this.";
        case BuildVerifyState::FlashMissing:
            return "Couldn't find an AppROM. The flash files may be missing? Choosing a new "
                   "approm.o file may fix this.";
        case BuildVerifyState::ParseError:
            return "Error parsing AppROM image? Please choose a new approm.o file if it doesn't "
                   "run!";
        case BuildVerifyState::CodeChecksumMismatch:
            return "AppROM code checksum mismatch! Did you choose an image that's too large? "
                   "Please choose a new approm.o file if it doesn't run!";
        case BuildVerifyState::RomfsChecksumMismatch:
            return "AppROM ROMFS checksum mismatch! Did you choose an image that's too large? "
                   "Please choose a new approm.o file if it doesn't run!";
        case BuildVerifyState::BaseAddressIncorrect:
            return "AppROM base address incorrect! Did you choose an image for the wrong box? "
                   "Please choose a new approm.o file if it doesn't run!";
    }
    return std::nullopt;
}

std::optional<std::string> ssid_error_text(const VerifiableSSIDItem& item) {
    switch (item.state) {
        case SSIDVerifyState::Valid:
            return std::nullopt;
        case SSIDVerifyState::FileMissing:
            return "SSID file missing. You can generate a new one below!";
        case SSIDVerifyState::ManufactureMismatch:
            return "SSID manufacture mismatch. You can generate a new one below!";
        case SSIDVerifyState::CrcMismatch: {
            char crc[3];
            std::snprintf(crc, sizeof crc, "%02x",
                          static_cast<unsigned>(item.ssid ? item.ssid->computed_crc : 0));
            return std::string("SSID CRC mismatch (need ") + crc +
                   "). You can generate a new one below!";
        }
        case SSIDVerifyState::NotMAMESSID:
            return "SSID not a MAME SSID. You can generate a new one below!";
    }
    return std::nullopt;
}

BoxChoiceUpdate box_choice_update(const SelectedBoxConfig& result) {
    BoxChoiceUpdate update;
    std::optional<BuildVerifyState> bootrom_state;
    std::optional<BuildVerifyState> approm_state;

    for (const auto& item : result.bootroms) update.bootroms.push_back(build_row(item));
    if (!result.bootroms.empty() && result.selected_bootrom) {
        update.mame_unusable = false;
        update.selected_bootrom = result.selected_bootrom->value;
        update.selected_bootrom_index = static_cast<int>(result.selected_bootrom_index);
        bootrom_state = result.selected_bootrom->state;
        update.error_message = bootrom_error_text(*bootrom_state);
    } else {
        update.mame_unusable = true;
        update.error_message =
            "I asked MAME to list its usable BootROMs and it gave me nothing! Broken MAME "
            "executable?";
    }
    const bool bootrom_valid = bootrom_state == BuildVerifyState::Valid;

    for (const auto& item : result.approms) update.approms.push_back(build_row(item));
    if (!result.approms.empty() && result.selected_approm) {
        update.selected_approm = result.selected_approm->value;
        approm_state = result.selected_approm->state;
        if (bootrom_valid) update.error_message = approm_error_text(*approm_state);
    }
    const bool approm_valid = approm_state == BuildVerifyState::Valid;

    if (!result.ssids.empty() && result.selected_ssid) {
        const auto& first = result.ssids.front();
        update.ssids.push_back(HintedRow{"", first.label, first.value});
        update.selected_ssid = result.selected_ssid->value;
        if (bootrom_valid && approm_valid) {
            update.error_message = ssid_error_text(*result.selected_ssid);
        }
    } else if (bootrom_valid && approm_valid) {
        update.error_message = "SSID not found. You can generate one here.";
    }

    std::uint16_t manufacture = SSIDManufacture::kGeneric;
    if (result.selected_ssid && result.selected_ssid->ssid) {
        manufacture = result.selected_ssid->ssid->manufacture.code;
    }
    std::vector<ManufactureItem> fitting;
    for (auto& item : SSIDManufacture::to_list(false, false)) {
        if (is_sony_box(result.box_name) && item.value != SSIDManufacture::kSony) continue;
        if (is_phil_box(result.box_name) && item.value != SSIDManufacture::kPhillips) continue;
        fitting.push_back(std::move(item));
    }
    ManufactureItem shown = SSIDManufacture::to_item(SSIDManufacture::kSony);
    if (!fitting.empty()) shown = fitting.front();
    for (const auto& item : fitting) {
        update.ssid_manufactures.push_back(HintedRow{item.name, item.long_name, item.hex});
        if (manufacture != SSIDManufacture::kGeneric && item.value == manufacture) shown = item;
    }
    update.selected_ssid_manufacture = shown.hex;
    return update;
}

}  // namespace vx
