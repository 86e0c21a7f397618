#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/mame_document.h"
#include "launch/box_file_kinds.h"
#include "launch/rom_install.h"
#include "launch/verification.h"

namespace vx {

// The one road of every box file kind (launch/box_file_kinds.h): where its images lie, how a
// load lists and checks them, and where an installation writes.

// The box and the BootROM chosen for it, as the window or the settings hold them: together
// they decide where each kind's image lies.
struct BoxFileChoice {
    std::string box;
    std::string selected_bootrom;
    std::size_t selected_bootrom_index = 0;
};

// A choice in a loaded configuration.
struct BoxFilePlace {
    std::string mame_dir;
    const MAMEMachineNode* machine = nullptr;  // null when MAME lists no such box
    BoxFileChoice choice;
};

// The MAME folder of the configuration's paths and the machine that MAME lists as the box.
BoxFilePlace box_file_place(const LauncherConfig& config, BoxFileChoice choice);

// What a kind does, beside its texts.
struct BoxFileKindRules {
    BoxFileKind kind;
    // The base addresses an image of the kind must have.
    std::span<const std::uint32_t> base_addresses;
    // What an installation changes in the copy.
    ChecksumPatch patch;
    // The box's choices of the kind in the order shown, each checked against the base
    // addresses; reads files only.
    std::vector<VerifiableBuildItem> (*choices)(const BoxFilePlace& place,
                                                std::span<const std::uint32_t> base_addresses);
    // Where an installation writes, and how much; nullopt when the box has no place for one.
    std::optional<InstallTarget> (*install_target)(const BoxFilePlace& place);
};

const BoxFileKindRules& kind_rules(BoxFileKind kind);

std::vector<VerifiableBuildItem> box_file_choices(BoxFileKind kind, const BoxFilePlace& place);
std::optional<InstallTarget> box_file_install_target(BoxFileKind kind, const BoxFilePlace& place);

// The box's BootROM choices in MAME's order, each checked; reads files only.
std::vector<VerifiableBuildItem> get_bootroms(const Paths& paths, const ExeLocation& exe,
                                              const MAMEMachineNode& machine);

}  // namespace vx
