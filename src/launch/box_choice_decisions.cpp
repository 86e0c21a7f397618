/*
 * Turns a selected box into what the window shows. build_selected_box_config examines the box's
 * files in the MAME folder and picks a BootROM, an AppROM and an SSID. box_choice_update then
 * turns that record into rows, selected values and at most one error message. build_error_text and
 * ssid_error_text supply the error-bar texts that box_choice_update uses.
 */
#include "launch/box_choice_decisions.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "wtv/box_paths.h"

namespace vx {

namespace {

// The build number text goes in the row's first field, the same slot the SSID row leaves empty and
// the manufacture rows fill with their short name.
HintedRow build_row(const VerifiableBuildItem& item)
{
    return HintedRow{item.build_number_text, item.label, item.value};
}

}  // namespace

SelectedBoxConfig build_selected_box_config(const LauncherConfig& config,
                                            const std::string& selected_box)
{
    SelectedBoxConfig result;
    result.box_name = selected_box;
    // The stored BootROM value, or empty when none is stored; it goes to box_file_place with index
    // 0.
    const std::string wanted = config.persistent_config.mame_options.selected_bootrom.value_or("");
    BoxFilePlace place = box_file_place(config, {selected_box, wanted, 0});
    // With no machine, the result holds only the box name; every list is empty and nothing is
    // selected.
    if (!place.machine) return result;

    result.bootroms = box_file_choices(BoxFileKind::bootrom, place);
    // The last equal item counts.
    for (std::size_t i = 0; i < result.bootroms.size(); ++i) {
        if (result.bootroms[i].value == wanted) {
            result.selected_bootrom = result.bootroms[i];
            result.selected_bootrom_index = i;
        }
    }
    // When no listed value equals the stored one, the first BootROM is chosen at index 0. An empty
    // stored value is one such case.
    if (!result.selected_bootrom && !result.bootroms.empty()) {
        result.selected_bootrom = result.bootroms.front();
        result.selected_bootrom_index = 0;
    }

    // Each BootROM keeps its own AppROM flash, so the one examined follows the selection.
    place.choice.selected_bootrom_index = result.selected_bootrom_index;
    // The AppROM is always the first one listed; no stored AppROM value is consulted.
    result.approms = box_file_choices(BoxFileKind::approm, place);
    if (!result.approms.empty()) result.selected_approm = result.approms.front();

    const std::string& box = place.choice.box;
    const auto ssid_path = ssid_file_path(place.mame_dir, box, ssid_file_name(place.machine));
    // The SSID list holds at most the one item read from the box's file; when nothing is read it
    // stays empty and nothing is selected.
    if (auto ssid = read_ssid_item(ssid_path, box)) {
        result.ssids.push_back(*ssid);
        result.selected_ssid = std::move(ssid);
    }
    return result;
}

// A state that no case names leaves the text empty and gives nullopt, the same as a state the kind
// cannot reach.
std::optional<std::string> build_error_text(BoxFileKind kind, BuildVerifyState state)
{
    const BuildStateTexts& texts = kind_texts(kind).states;
    std::string_view text;
    switch (state) {
    case BuildVerifyState::Valid:
        return std::nullopt;
    case BuildVerifyState::ImageMissing:
        text = texts.image_missing;
        break;
    case BuildVerifyState::FlashHalfMissing:
        text = texts.flash_half_missing;
        break;
    case BuildVerifyState::FlashMissing:
        text = texts.flash_missing;
        break;
    case BuildVerifyState::ParseError:
        text = texts.parse_error;
        break;
    case BuildVerifyState::CodeChecksumMismatch:
        text = texts.code_checksum_mismatch;
        break;
    case BuildVerifyState::RomfsChecksumMismatch:
        text = texts.romfs_checksum_mismatch;
        break;
    case BuildVerifyState::BaseAddressIncorrect:
        text = texts.base_address_incorrect;
        break;
    }
    // A state the kind cannot come to has no text.
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> ssid_error_text(const VerifiableSSIDItem& item)
{
    switch (item.state) {
    case SSIDVerifyState::Valid:
        return std::nullopt;
    case SSIDVerifyState::FileMissing:
        return "SSID file missing. You can generate a new one below!";
    case SSIDVerifyState::ManufactureMismatch:
        return "SSID manufacture mismatch. You can generate a new one below!";
    case SSIDVerifyState::CrcMismatch: {
        // Two hex digits and the terminating null. Without a parsed SSID, "00" is shown.
        char crc[3];
        std::snprintf(crc, sizeof crc, "%02x",
                      static_cast<unsigned>(item.ssid ? item.ssid->computed_crc : 0));
        return std::string("SSID CRC mismatch (need ") + crc +
            "). You can generate a new one below!";
    }
    case SSIDVerifyState::NotMAMESSID:
        return "SSID not a MAME SSID. You can generate a new one below!";
    }
    // Reached only for a state value outside the listed cases.
    return std::nullopt;
}

BoxChoiceUpdate box_choice_update(const SelectedBoxConfig& result)
{
    BoxChoiceUpdate update;
    // Whether every kind so far has a valid selected image: only then is the next one's
    // problem shown, and the SSID's after all of them.
    bool earlier_valid = true;
    // Kinds are visited BootROM then AppROM. Example: BootROM Valid and AppROM FlashMissing give
    // the AppROM flash_missing text, and earlier_valid becomes false, so no SSID message is shown.
    for (const BuildChoiceFields& fields : kBuildChoiceFields) {
        const auto& items = result.*fields.items;
        const auto& selected = result.*fields.selected;
        for (const auto& item : items) (update.*fields.rows).push_back(build_row(item));
        if (!items.empty() && selected) {
            const BuildVerifyState state = selected->state;
            update.*fields.value = selected->value;
            // A Valid state assigns nullopt, which keeps the message absent.
            if (earlier_valid) update.error_message = build_error_text(fields.kind, state);
            earlier_valid = earlier_valid && state == BuildVerifyState::Valid;
            continue;
        }
        // The list is empty or nothing is selected. For the AppROM, none_listed is empty, so no
        // message is set, but later problems are still hidden.
        const std::string_view none_listed = kind_texts(fields.kind).none_listed;
        if (earlier_valid && !none_listed.empty()) {
            update.mame_unusable = true;
            update.error_message = std::string(none_listed);
        }
        earlier_valid = false;
    }
    if (result.selected_bootrom && !result.bootroms.empty()) {
        update.selected_bootrom_index = static_cast<int>(result.selected_bootrom_index);
    }

    // Only the first SSID becomes a row, and it has no hint.
    if (!result.ssids.empty() && result.selected_ssid) {
        const auto& first = result.ssids.front();
        update.ssids.push_back(HintedRow{"", first.label, first.value});
        update.selected_ssid = result.selected_ssid->value;
        if (earlier_valid) update.error_message = ssid_error_text(*result.selected_ssid);
    } else if (earlier_valid) {
        update.error_message = "SSID not found. You can generate one here.";
    }

    // Without a loaded SSID this stays generic, which the loop below never matches, so the first
    // fitting manufacture is shown.
    std::uint16_t manufacture = SSIDManufacture::kGeneric;
    if (result.selected_ssid && result.selected_ssid->ssid) {
        manufacture = result.selected_ssid->ssid->manufacture.code;
    }
    std::vector<ManufactureItem> fitting;
    for (auto& item : SSIDManufacture::to_list(false, false)) {
        // Sony boxes offer only Sony, and Phil boxes only Phillips.
        if (is_sony_box(result.box_name) && item.value != SSIDManufacture::kSony) continue;
        if (is_phil_box(result.box_name) && item.value != SSIDManufacture::kPhillips) continue;
        fitting.push_back(std::move(item));
    }
    // Falls back to Sony only when the filter leaves nothing. Otherwise the first fitting item is
    // shown, unless another equals the SSID's manufacture; the last such match wins.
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
