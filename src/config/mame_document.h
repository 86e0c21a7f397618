#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// WebTV MAME's machine list as printed by "-listxml". Every member is optional: absent is not
// the empty text, and a present list is never empty. Lists keep MAME's order.

struct MAMEMachineBIOSSetNode {
    std::optional<std::string> name;
    std::optional<std::string> description;
    bool operator==(const MAMEMachineBIOSSetNode&) const = default;
};

struct MAMEMachineROMNode {
    std::optional<std::string> name;
    std::optional<std::string> bios;
    std::optional<std::uint32_t> size;
    std::optional<std::string> status;
    std::optional<std::string> region;
    std::optional<std::string> offset;
    bool operator==(const MAMEMachineROMNode&) const = default;
};

struct MAMEMachineDeviceNode {
    std::optional<std::string> name;
    bool operator==(const MAMEMachineDeviceNode&) const = default;
};

struct MAMEMachineChipNode {
    std::optional<std::string> type;
    std::optional<std::string> tag;
    std::optional<std::string> name;
    std::optional<std::uint64_t> clock;
    bool operator==(const MAMEMachineChipNode&) const = default;
};

struct MAMEMachineNode {
    std::optional<std::string> name;
    std::optional<std::string> sourcefile;
    std::optional<std::string> runnable;
    std::optional<std::string> description;
    std::optional<std::string> year;
    std::optional<std::string> manufacturer;
    std::optional<std::vector<MAMEMachineBIOSSetNode>> biosset;
    std::optional<std::vector<MAMEMachineROMNode>> rom;
    std::optional<std::vector<MAMEMachineDeviceNode>> device_ref;
    std::optional<std::vector<MAMEMachineChipNode>> chip;
    bool operator==(const MAMEMachineNode&) const = default;
};

struct MAMEDocument {
    std::optional<std::string> build;
    std::optional<std::string> debug;
    std::optional<std::string> mameconfig;
    std::optional<std::vector<MAMEMachineNode>> machine;
    bool operator==(const MAMEDocument&) const = default;

    // The result of every failed query: three empty texts and an empty machine list.
    static MAMEDocument empty() {
        return MAMEDocument{std::string(), std::string(), std::string(),
                            std::vector<MAMEMachineNode>()};
    }
};

// Runs `mame_path -listxml` and reads its machine list; the empty document on any failure.
MAMEDocument query_mame_document(const std::string& mame_path);

}  // namespace vx
