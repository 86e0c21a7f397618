/*
 * Installs a chosen image as the selected box's BootROM or AppROM. save_box_file posts work that
 * reads the box and its BootROM choice from the window, then spawns the kind's saver thread to run
 * box_file_saver. The saver marks the launcher busy, loads the configuration, installs only while
 * it holds begin_box_write's value, removes a temporary source, ends busy and saves the settings.
 * The bootrom and approm entries fix the kind.
 */
#include "app/box_writes.h"

#include <filesystem>
#include <system_error>

#include "config/config.h"
#include "launch/rom_install.h"
#include "app/launcher.h"
#include "app/settings.h"
#include "ui/main_window.h"

namespace vx {

namespace {

void remove_temp_source(const std::string& source, bool is_temp)
{
    // The error_code overload keeps a missing or undeletable file from throwing; the error is
    // dropped.
    std::error_code ignored;
    if (is_temp) std::filesystem::remove(source, ignored);
}

}  // namespace

void save_box_file(Launcher& launcher, BoxFileKind kind, const std::string& source, bool is_temp)
{
    launcher.post([kind, source, is_temp](Launcher& l) {
        const auto& options = l.window().mame_options();
        // A negative index is clamped to 0 before the size_t cast, so -1 becomes 0 rather than
        // wrapping to the largest size_t.
        const int index = options.selected_bootrom_index();
        BoxFileChoice choice{options.selected_box_utf8(), options.selected_bootrom_utf8(),
                             static_cast<std::size_t>(index < 0 ? 0 : index)};
        l.spawn_worker(kind_texts(kind).saver_thread,
                       [&l, kind, choice = std::move(choice), source, is_temp] {
                           box_file_saver(l, kind, choice, source, is_temp);
                       });
    });
}

void box_file_saver(Launcher& launcher, BoxFileKind kind, const BoxFileChoice& choice,
                    const std::string& source, bool is_temp)
{
    launcher.begin_busy(std::string(kind_texts(kind).saving));
    const LauncherConfig config = launcher.load_config(RunsMAME{});
    // With no install target for this kind, nothing is installed, but the temporary source is
    // still removed and busy still ends.
    if (auto target = box_file_install_target(kind, box_file_place(config, choice))) {
        // When begin_box_write yields an empty value, nothing is written; the install result is
        // discarded, so a failed install changes nothing shown here.
        if (const auto writing = launcher.begin_box_write())
            (void)install_build_image(source, *target, kind_rules(kind).patch);
    }
    remove_temp_source(source, is_temp);
    launcher.end_busy();
    save_config(launcher, true);
}

void save_bootrom(Launcher& launcher, const std::string& source, bool is_temp)
{
    save_box_file(launcher, BoxFileKind::bootrom, source, is_temp);
}

void save_approm(Launcher& launcher, const std::string& source, bool is_temp)
{
    save_box_file(launcher, BoxFileKind::approm, source, is_temp);
}

void bootrom_saver(Launcher& launcher, const std::string& box, const std::string& selected_bootrom,
                   const std::string& source, bool is_temp)
{
    // The BootROM saver passes index 0, and the AppROM saver passes an empty BootROM name.
    box_file_saver(launcher, BoxFileKind::bootrom, {box, selected_bootrom, 0}, source, is_temp);
}

void approm_saver(Launcher& launcher, const std::string& box, std::size_t selected_bootrom_index,
                  const std::string& source, bool is_temp)
{
    box_file_saver(launcher, BoxFileKind::approm, {box, "", selected_bootrom_index}, source,
                   is_temp);
}

}  // namespace vx
