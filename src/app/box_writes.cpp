#include "app/box_writes.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "config/config.h"
#include "launch/rom_install.h"
#include "app/launcher.h"
#include "app/settings.h"
#include "ui/main_window.h"
#include "wtv/box_paths.h"

namespace vx {

namespace {

void remove_temp_source(const std::string& source, bool is_temp)
{
    std::error_code ignored;
    if (is_temp)
        std::filesystem::remove(source, ignored);
}

}  // namespace

void save_bootrom(Launcher& launcher, const std::string& source, bool is_temp)
{
    launcher.post([source, is_temp](Launcher& l) {
        const auto& options = l.window().mame_options();
        l.spawn_worker("bootrom_saver", [&l, box = options.selected_box_utf8(),
                                         bootrom = options.selected_bootrom_utf8(), source,
                                         is_temp] {
            bootrom_saver(l, box, bootrom, source, is_temp);
        });
    });
}

void save_approm(Launcher& launcher, const std::string& source, bool is_temp)
{
    launcher.post([source, is_temp](Launcher& l) {
        const auto& options = l.window().mame_options();
        const int index = options.selected_bootrom_index();
        l.spawn_worker("approm_saver", [&l, box = options.selected_box_utf8(),
                                        index = static_cast<std::size_t>(index < 0 ? 0 : index),
                                        source, is_temp] {
            approm_saver(l, box, index, source, is_temp);
        });
    });
}

void bootrom_saver(Launcher& launcher, const std::string& box, const std::string& selected_bootrom,
                   const std::string& source, bool is_temp)
{
    launcher.begin_busy("Saving BootROM");
    const LauncherConfig config = launcher.load_config(RunsMAME{});
    const std::string mame_dir = mame_dir_from_paths(config.persistent_config.paths, config.exe);
    const MAMEMachineNode* machine = find_machine(config.mame_document, box);
    const auto entries = machine ? bootrom_rom_entries(*machine) : std::vector<std::string>();
    if (auto target = bootrom_install_target(mame_dir, box, entries, selected_bootrom)) {
        if (const auto writing = launcher.begin_box_write())
            (void)install_build_image(source, *target, ChecksumPatch::none);
    }
    remove_temp_source(source, is_temp);
    launcher.end_busy();
    save_config(launcher, true);
}

void approm_saver(Launcher& launcher, const std::string& box, std::size_t selected_bootrom_index,
                  const std::string& source, bool is_temp)
{
    launcher.begin_busy("Saving AppROM");
    const LauncherConfig config = launcher.load_config(RunsMAME{});
    const std::string mame_dir = mame_dir_from_paths(config.persistent_config.paths, config.exe);
    if (auto target = approm_install_target(mame_dir, box, selected_bootrom_index)) {
        if (const auto writing = launcher.begin_box_write())
            (void)install_build_image(source, *target, ChecksumPatch::computed);
    }
    remove_temp_source(source, is_temp);
    launcher.end_busy();
    save_config(launcher, true);
}

}  // namespace vx
