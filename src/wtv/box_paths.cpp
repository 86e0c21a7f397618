/*
 * Joins the paths of a box's SSID, BootROM and flash files under the MAME folder as plain text,
 * and refuses any box or file name that is not one plain path component. File names come from the
 * box's entry in MAME's machine list, found by name, with "ds2401.bin" used when there is no SSID
 * name. It also draws a random output path in the temporary folder and creates folders with their
 * parents.
 */
#include "wtv/box_paths.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "config/utf8.h"
#include "platform/random.h"

namespace vx {

namespace {

std::string box_file(std::string_view mame_dir, std::string_view area, std::string_view box_folder,
                     std::string_view file_name)
{
    std::string path;
    // Three separators join the four parts, hence the extra 3.
    path.reserve(mame_dir.size() + area.size() + box_folder.size() + file_name.size() + 3);
    path.append(mame_dir).append("/").append(area).append("/");
    path.append(box_folder).append("/").append(file_name);
    return path;
}

}  // namespace

bool is_plain_path_component(std::string_view name)
{
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string mame_dir_from_paths(const Paths& paths, const ExeLocation& exe)
{
    auto parent =
        LauncherConfig::get_parent_from_pathbuf(Paths::resolve_mame_path(paths.mame_path, exe));
    return parent ? *parent : std::string();
}

const MAMEMachineNode* find_machine(const MAMEDocument& document, std::string_view box)
{
    if (!document.machine) return nullptr;
    for (const auto& machine : *document.machine) {
        // Machines without a name never match, even when the box name is empty.
        if (machine.name && *machine.name == box) return &machine;
    }
    return nullptr;
}

std::string ssid_file_name(const MAMEMachineNode* machine)
{
    static const std::string kDefault = "ds2401.bin";
    if (!machine || !machine->rom) return kDefault;
    for (const auto& rom : *machine->rom) {
        if (rom.region && *rom.region == "serial_id") {
            // Only the first "serial_id" entry counts: when its name is missing or not plain, the
            // default is returned without looking at later entries.
            if (rom.name && is_plain_path_component(*rom.name)) return std::string(*rom.name);
            return kDefault;
        }
    }
    return kDefault;
}

std::vector<std::string> bootrom_rom_entries(const MAMEMachineNode& machine)
{
    std::vector<std::string> bios_files;
    if (machine.biosset) {
        // A set without a name names no file (not ".o").
        for (const auto& set : *machine.biosset)
            if (set.name) bios_files.push_back(std::string(*set.name) + ".o");
    }
    std::vector<std::string> entries;
    if (!machine.rom) return entries;
    for (const auto& rom : *machine.rom) {
        const std::string name = rom.name.value_or("");
        const std::string region = rom.region.value_or("");
        // The SSID image is left out whether it is known by its name or by its region.
        if (name == "ds2401.bin" || region == "serial_id") continue;
        bool accepted = name == "bootrom.o";
        // A name passes when it is "bootrom.o" or a BIOS set name plus ".o": a set "v2" lets
        // "v2.o" through.
        for (const auto& file : bios_files) accepted = accepted || name == file;
        if (accepted && is_plain_path_component(name)) entries.push_back(name);
    }
    return entries;
}

std::optional<std::string> ssid_file_path(std::string_view mame_dir, std::string_view box,
                                          std::string_view file_name)
{
    if (!is_plain_path_component(box) || !is_plain_path_component(file_name)) return std::nullopt;
    return box_file(mame_dir, "roms", box, file_name);
}

std::optional<std::string> bootrom_rom_path(std::string_view mame_dir, std::string_view box,
                                            std::string_view rom_name)
{
    if (!is_plain_path_component(box) || !is_plain_path_component(rom_name)) return std::nullopt;
    return box_file(mame_dir, "roms", box, rom_name);
}

std::optional<std::string> bootrom_flash_path(std::string_view mame_dir, std::string_view box)
{
    if (!is_plain_path_component(box)) return std::nullopt;
    return box_file(mame_dir, "nvram", box, "bootrom_flash");
}

std::optional<std::string> approm_flash_path(std::string_view mame_dir, std::string_view box,
                                             std::size_t selected_bootrom_index)
{
    if (!is_plain_path_component(box)) return std::nullopt;
    std::string folder(box);
    // Index 0 keeps the box's own folder, while index 2 of "wtv1sony" uses "wtv1sony_2", so each
    // BootROM gets its own flash.
    if (selected_bootrom_index != 0) folder += "_" + std::to_string(selected_bootrom_index);
    return box_file(mame_dir, "nvram", folder, "bank0_flash");
}

std::optional<std::string> temp_folder()
{
    const char* value = std::getenv("TMPDIR");
    if (!value) return std::string("/tmp");
    std::string folder(value);
    // A TMPDIR that is not valid UTF-8 gives nullopt rather than a fallback to "/tmp".
    if (!is_valid_utf8(folder)) return std::nullopt;
    return folder;
}

std::string pentrel_output_path_in(std::string_view temp_folder)
{
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Indexes 0 to 61, inclusive at both ends, cover every character of the 62-character alphabet.
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    auto& rng = thread_rng();
    std::string path(temp_folder);
    path += '/';
    for (int i = 0; i < 16; ++i) path += kAlphabet[pick(rng)];
    path += ".o";
    return path;
}

std::optional<std::string> pentrel_output_path()
{
    auto folder = temp_folder();
    if (!folder) return std::nullopt;
    return pentrel_output_path_in(*folder);
}

Result<void> create_folder_all(std::string_view folder)
{
    const std::string target(folder);
    // Each prefix ending before a "/" is a parent; the whole text is the folder itself.
    for (std::size_t end = 1; end <= target.size(); ++end) {
        if (end != target.size() && target[end] != '/') continue;
        // Because of this skip, "/" alone creates nothing and succeeds.
        if (target[end - 1] == '/') continue;  // root or a repeated separator
        const std::string prefix = target.substr(0, end);
        if (::mkdir(prefix.c_str(), 0777) == 0) continue;
        // errno is saved here because the stat call below can overwrite it.
        const int error = errno;
        struct stat st {};
        // An existing entry is accepted only when it is a folder; a file in the way is reported as
        // ENOTDIR rather than EEXIST.
        if (error == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return Error{std::strerror(error == EEXIST ? ENOTDIR : error)};
    }
    return ok();
}

}  // namespace vx
