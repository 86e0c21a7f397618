/*
 * Connects each box file kind to a row of rules in kRules: its accepted base addresses, its
 * checksum patch mode, a function that lists and checks the box's images of that kind, and a
 * function that finds where an installation writes. box_file_place collects the MAME folder, the
 * machine node and the user's choice. box_file_choices and box_file_install_target look up the
 * kind's row by its enum value and call that row's functions with the place. get_bootroms builds a
 * place directly from paths and a machine node. kind_rules indexes kRules by the enum's number, so
 * the rows must follow the kinds' order, and the static_assert on one_row_per_kind checks the
 * table at compile time.
 */
#include "launch/box_files.h"

#include <map>
#include <utility>

#include "wtv/box_kind.h"
#include "wtv/box_paths.h"

namespace vx {

namespace {

// Copies the kind's flash value and label into a new item; callers then check it with
// check_flash_pair.
VerifiableBuildItem flash_choice(BoxFileKind kind)
{
    const FlashChoiceText& flash = kind_texts(kind).flash;
    VerifiableBuildItem item;
    item.value = std::string(flash.value);
    item.label = std::string(flash.label);
    return item;
}

// The box's ROM entries that are BootROM images; a dev box without one has its BootROM flash.
std::vector<VerifiableBuildItem> bootrom_choices(const BoxFilePlace& place,
                                                 std::span<const std::uint32_t> bases)
{
    // With no machine node there are no ROM entries to read, so the result is empty, with not even
    // a dev box's flash fallback.
    if (!place.machine) return {};
    const MAMEMachineNode& machine = *place.machine;
    const std::string& box = place.choice.box;

    // A later BIOS set with the same file name replaces the earlier description.
    std::map<std::string, std::string> labels;
    if (machine.biosset) {
        for (const auto& set : *machine.biosset) {
            // A BIOS set without a name keys ".o", so the keys line up with entry file names; for
            // example, set "bios1" labels the entry "bios1.o".
            labels.insert_or_assign(set.name.value_or("") + ".o", set.description.value_or(""));
        }
    }

    std::vector<VerifiableBuildItem> items;
    // The accepted entries (no SSID ROM, only BIOS-set files and bootrom.o, names usable in a
    // path) are the ones the BootROM installation writes too.
    for (const auto& name : bootrom_rom_entries(machine)) {
        VerifiableBuildItem item;
        item.value = name;
        // An entry with no matching BIOS set, such as bootrom.o, keeps the item's default label.
        if (auto found = labels.find(name); found != labels.end()) item.label = found->second;
        const auto path = bootrom_rom_path(place.mame_dir, box, name);
        // A path that is missing or that path_reportable rejects is marked ImageMissing without
        // being read; any other path has its header checked as a single image against the kind's
        // bases.
        if (!path || !path_reportable(*path)) {
            item.state = BuildVerifyState::ImageMissing;
        } else {
            check_build_header(item, *path, BuildLayout::single, bases);
        }
        items.push_back(std::move(item));
    }

    // The flash fallback applies only when no ROM entry was accepted and only to dev boxes, so a
    // retail box without entries yields an empty list.
    if (items.empty() && is_dev_box(box)) {
        VerifiableBuildItem item = flash_choice(BoxFileKind::bootrom);
        check_flash_pair(item, bootrom_flash_path(place.mame_dir, box), bases);
        items.push_back(std::move(item));
    }
    return items;
}

// One choice: the flash pair that belongs to the selected BootROM.
std::vector<VerifiableBuildItem> approm_choices(const BoxFilePlace& place,
                                                std::span<const std::uint32_t> bases)
{
    // The flash path depends on the selected BootROM's index, so a change of BootROM changes which
    // AppROM pair is checked.
    VerifiableBuildItem item = flash_choice(BoxFileKind::approm);
    check_flash_pair(
        item,
        approm_flash_path(place.mame_dir, place.choice.box, place.choice.selected_bootrom_index),
        bases);
    return {std::move(item)};
}

std::optional<InstallTarget> bootrom_target(const BoxFilePlace& place)
{
    // Without a machine the entry list is empty, and bootrom_install_target decides from the box
    // and the selected name alone.
    const auto entries =
        place.machine ? bootrom_rom_entries(*place.machine) : std::vector<std::string>();
    return bootrom_install_target(place.mame_dir, place.choice.box, entries,
                                  place.choice.selected_bootrom);
}

std::optional<InstallTarget> approm_target(const BoxFilePlace& place)
{
    return approm_install_target(place.mame_dir, place.choice.box,
                                 place.choice.selected_bootrom_index);
}

// The span in kRules refers to this array, which has static storage because it is a
// namespace-scope constexpr.
constexpr std::uint32_t kBootROMBaseAddresses[] = {kBootROMBaseAddress};

// In the kinds' order.
constexpr BoxFileKindRules kRules[] = {
    {BoxFileKind::bootrom, kBootROMBaseAddresses, ChecksumPatch::none, bootrom_choices,
     bootrom_target},
    {BoxFileKind::approm, kAppROMBaseAddresses, ChecksumPatch::computed, approm_choices,
     approm_target},
};

static_assert(one_row_per_kind(kRules));

}  // namespace

BoxFilePlace box_file_place(const LauncherConfig& config, BoxFileChoice choice)
{
    BoxFilePlace place;
    place.mame_dir = mame_dir_from_paths(config.persistent_config.paths, config.exe);
    // The machine is looked up before choice is moved on the next line, because the move leaves
    // choice.box unspecified.
    place.machine = find_machine(config.mame_document, choice.box);
    place.choice = std::move(choice);
    return place;
}

const BoxFileKindRules& kind_rules(BoxFileKind kind)
{
    // There is no bounds check: kind must be one of the enum's listed values.
    return kRules[static_cast<std::size_t>(kind)];
}

std::vector<VerifiableBuildItem> box_file_choices(BoxFileKind kind, const BoxFilePlace& place)
{
    const BoxFileKindRules& rules = kind_rules(kind);
    return rules.choices(place, rules.base_addresses);
}

std::optional<InstallTarget> box_file_install_target(BoxFileKind kind, const BoxFilePlace& place)
{
    return kind_rules(kind).install_target(place);
}

std::vector<VerifiableBuildItem> get_bootroms(const Paths& paths, const ExeLocation& exe,
                                              const MAMEMachineNode& machine)
{
    // The place points at machine, so machine must outlive the call; the empty BootROM name and
    // index 0 are never read by bootrom_choices, and a machine without a name gives an empty box.
    const BoxFilePlace place{mame_dir_from_paths(paths, exe), &machine,
                             BoxFileChoice{machine.name.value_or(""), "", 0}};
    return box_file_choices(BoxFileKind::bootrom, place);
}

}  // namespace vx
