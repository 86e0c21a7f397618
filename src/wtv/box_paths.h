#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/mame_document.h"
#include "platform/result.h"
#include "wtv/box_kind.h"

namespace vx {

// Where a box's files lie inside the MAME folder. Paths are plain text joins of the MAME folder,
// the box name and a file name; nothing is normalised. A box name or file name is joined only
// when it is one plain path component (see below); otherwise the path functions give nullopt,
// so a name from MAME's list or from the configuration can never point outside its folder.

// Not empty, not "." or "..", and free of "/" and NUL.
bool is_plain_path_component(std::string_view name);

// The MAME folder from the configured paths: the parent of the resolved MAME path, "" when it
// has none. Writers take the paths of the configuration they loaded for their work.
std::string mame_dir_from_paths(const Paths& paths, const ExeLocation& exe);

// The first machine of the list with this name, nullptr when there is none.
const MAMEMachineNode* find_machine(const MAMEDocument& document, std::string_view box);

// The name of the machine's first ROM entry in region "serial_id"; "ds2401.bin" when there is no
// machine, no such entry, or the entry's name is absent or not a plain component.
std::string ssid_file_name(const MAMEMachineNode* machine);

// The names of the machine's ROM entries that are BootROM images, in list order: not
// "ds2401.bin", not region "serial_id", and named "<BIOS set>.o" or "bootrom.o". Names that are
// not plain components are left out.
std::vector<std::string> bootrom_rom_entries(const MAMEMachineNode& machine);

// <mame_dir>/roms/<box>/<file_name>
std::optional<std::string> ssid_file_path(std::string_view mame_dir, std::string_view box,
                                          std::string_view file_name);
// <mame_dir>/roms/<box>/<rom_name>
std::optional<std::string> bootrom_rom_path(std::string_view mame_dir, std::string_view box,
                                            std::string_view rom_name);
// <mame_dir>/nvram/<box>/bootrom_flash (the base of a split pair)
std::optional<std::string> bootrom_flash_path(std::string_view mame_dir, std::string_view box);
// <mame_dir>/nvram/<box>/bank0_flash for index 0, <mame_dir>/nvram/<box>_<index>/bank0_flash
// otherwise: each BootROM of a box keeps its own AppROM flash.
std::optional<std::string> approm_flash_path(std::string_view mame_dir, std::string_view box,
                                             std::size_t selected_bootrom_index);

// TMPDIR, or "/tmp" when it is not set; nullopt when TMPDIR is not valid UTF-8.
std::optional<std::string> temp_folder();
// <temp_folder>/<16 random letters and digits>.o, drawn from the thread's generator.
std::string pentrel_output_path_in(std::string_view temp_folder);
// The same in temp_folder(); nullopt when that is not usable.
std::optional<std::string> pentrel_output_path();

// Creates the folder and every missing parent, mode 0777 narrowed by the umask. Folders that
// exist already are fine.
Result<void> create_folder_all(std::string_view folder);

}  // namespace vx
