#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/optional_text.h"
#include "config/record_list.h"

namespace vx {

// WebTV MAME's machine list as printed by "-listxml". Every member is optional: absent is not
// the empty text, and a present list is never empty. Lists keep MAME's order. Texts are
// OptionalText, not std::optional<std::string>: a full list has millions of them. A document read
// from MAME keeps its records in an arena of its own (config/record_arena.h); records are still
// plain values: a copy copies every member deeply, wherever it came from.

struct MAMEMachineBIOSSetNode {
    OptionalText name;
    OptionalText description;
    bool operator==(const MAMEMachineBIOSSetNode&) const = default;
};

struct MAMEMachineROMNode {
    OptionalText name;
    OptionalText bios;
    std::optional<std::uint32_t> size;
    OptionalText status;
    OptionalText region;
    OptionalText offset;
    bool operator==(const MAMEMachineROMNode&) const = default;
};

struct MAMEMachineDeviceNode {
    OptionalText name;
    bool operator==(const MAMEMachineDeviceNode&) const = default;
};

struct MAMEMachineChipNode {
    OptionalText type;
    OptionalText tag;
    OptionalText name;
    std::optional<std::uint64_t> clock;
    bool operator==(const MAMEMachineChipNode&) const = default;
};

struct MAMEMachineNode {
    OptionalText name;
    OptionalText sourcefile;
    OptionalText runnable;
    OptionalText description;
    OptionalText year;
    OptionalText manufacturer;
    std::optional<RecordList<MAMEMachineBIOSSetNode>> biosset;
    std::optional<RecordList<MAMEMachineROMNode>> rom;
    std::optional<RecordList<MAMEMachineDeviceNode>> device_ref;
    std::optional<RecordList<MAMEMachineChipNode>> chip;
    bool operator==(const MAMEMachineNode&) const = default;
};

struct MAMEDocument {
    OptionalText build;
    OptionalText debug;
    OptionalText mameconfig;
    std::optional<RecordList<MAMEMachineNode>> machine;
    bool operator==(const MAMEDocument&) const = default;

    // The result of every failed query: three empty texts and an empty machine list.
    static MAMEDocument empty()
    {
        return MAMEDocument{std::string_view(), std::string_view(), std::string_view(),
                            RecordList<MAMEMachineNode>()};
    }
};

class ProcessSpawner;

// Runs `mame_path -listxml` through `spawner` and reads its machine list; the empty document on
// any failure, also when the spawner ended MAME first.
MAMEDocument query_mame_document(const std::string& mame_path, ProcessSpawner& spawner);

}  // namespace vx
