#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "launch/box_file_kinds.h"
#include "launch/box_files.h"
#include "launch/hinted_row.h"
#include "launch/verification.h"

namespace vx {

// Everything one load found out about the selected box's BootROM, AppROM and SSID.
struct SelectedBoxConfig {
    std::vector<VerifiableBuildItem> bootroms;
    std::optional<VerifiableBuildItem> selected_bootrom;
    std::size_t selected_bootrom_index = 0;
    std::vector<VerifiableBuildItem> approms;
    std::optional<VerifiableBuildItem> selected_approm;
    std::vector<VerifiableSSIDItem> ssids;
    std::optional<VerifiableSSIDItem> selected_ssid;
    std::string box_name;

    bool operator==(const SelectedBoxConfig&) const = default;
};

// Examines the box's files in the MAME folder; touches no UI state.
SelectedBoxConfig build_selected_box_config(const LauncherConfig& config,
                                            const std::string& selected_box);

// What apply_selected_box_config writes into the window. Absent values keep what the window
// held; the lists are always replaced.
struct BoxChoiceUpdate {
    std::vector<HintedRow> bootroms;
    std::vector<HintedRow> approms;
    std::vector<HintedRow> ssids;
    std::vector<HintedRow> ssid_manufactures;
    bool mame_unusable = false;
    std::optional<std::string> selected_bootrom;
    std::optional<int> selected_bootrom_index;
    std::optional<std::string> selected_approm;
    std::optional<std::string> selected_ssid;  // also the loaded SSID
    std::string selected_ssid_manufacture;
    // The first problem, BootROM before AppROM before SSID; absent when all is well.
    std::optional<std::string> error_message;

    bool operator==(const BoxChoiceUpdate&) const = default;
};

BoxChoiceUpdate box_choice_update(const SelectedBoxConfig& result);

// Where each box file kind's choices stand in the two records, in the kinds' order.
struct BuildChoiceFields {
    BoxFileKind kind;
    std::vector<VerifiableBuildItem> SelectedBoxConfig::*items;
    std::optional<VerifiableBuildItem> SelectedBoxConfig::*selected;
    std::vector<HintedRow> BoxChoiceUpdate::*rows;
    std::optional<std::string> BoxChoiceUpdate::*value;
};

inline constexpr BuildChoiceFields kBuildChoiceFields[] = {
    {BoxFileKind::bootrom, &SelectedBoxConfig::bootroms, &SelectedBoxConfig::selected_bootrom,
     &BoxChoiceUpdate::bootroms, &BoxChoiceUpdate::selected_bootrom},
    {BoxFileKind::approm, &SelectedBoxConfig::approms, &SelectedBoxConfig::selected_approm,
     &BoxChoiceUpdate::approms, &BoxChoiceUpdate::selected_approm},
};

constexpr const BuildChoiceFields& build_choice_fields(BoxFileKind kind)
{
    return kBuildChoiceFields[static_cast<std::size_t>(kind)];
}

static_assert(one_row_per_kind(kBuildChoiceFields));

// The error-bar text of the selected image's state; nullopt for Valid.
std::optional<std::string> build_error_text(BoxFileKind kind, BuildVerifyState state);
std::optional<std::string> ssid_error_text(const VerifiableSSIDItem& item);

}  // namespace vx
