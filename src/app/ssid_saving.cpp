/*
 * Saves a box's SSID on a worker thread, whether the SSID was edited in the window or newly
 * generated. Both entry points read what they need from the window on the UI thread. save_ssid
 * then starts an ssid_saver worker and, when asked, waits on a shared Completion. The worker finds
 * the box's SSID file through the configuration and MAME's machine list, and writes it under the
 * launcher's busy state and box-write guard. Last, it saves the settings.
 */
#include "app/ssid_saving.h"

#include <memory>

#include "config/config.h"
#include "launch/ssid_text.h"
#include "app/launcher.h"
#include "app/modal_wait.h"
#include "app/settings.h"
#include "platform/path_text.h"
#include "platform/staged_file.h"
#include "ui/main_window.h"
#include "wtv/box_paths.h"
#include "wtv/ssid.h"

namespace vx {

void check_custom_ssid(Launcher& launcher)
{
    launcher.post([](Launcher& l) { save_edited_ssid(l); });
}

void save_edited_ssid(Launcher& launcher)
{
    const auto& options = launcher.window().mame_options();
    const std::string loaded = options.loaded_ssid_utf8();
    const std::string selected = options.selected_ssid_utf8();
    // A text equal to the one last loaded is not saved again.
    if (loaded == selected) return;
    // Text that does not decode is ignored; a save of an edited SSID waits for the worker to
    // finish.
    if (auto ssid = decode_ssid_text(selected)) save_ssid(launcher, *ssid, true);
}

void generate_ssid_handler(Launcher& launcher)
{
    const std::uint16_t code = manufacture_code_from_text(
        launcher.window().mame_options().selected_ssid_manufacture_utf8());
    const SSIDInfo ssid = SSIDInfo::generate(SSIDBoxType::kMAME, SSIDManufacture(code));
    save_ssid(launcher, ssid.raw, false);
}

void save_ssid(Launcher& launcher, std::uint64_t ssid, bool wait)
{
    // The box is read now and moved into the worker, so the save uses the box selected at the time
    // of the call.
    std::string box = launcher.window().mame_options().selected_box_utf8();

    // Kept by the worker until its body has returned, however it returns.
    auto finished = std::make_shared<Completion>();
    // The worker holds its own share of the Completion, so the Completion outlives save_ssid when
    // no wait is asked.
    launcher.spawn_worker("ssid_saver", [&launcher, box = std::move(box), ssid, finished] {
        // Signal sets the Completion as the body is left, by return or by exception, so a waiting
        // caller is released either way.
        struct Signal {
            Completion& done;
            ~Signal() { done.set(); }
        } signal{*finished};
        ssid_saver(launcher, box, ssid);
    });
    if (wait) launcher.wait_on_ui_thread(*finished);
}

void ssid_saver(Launcher& launcher, const std::string& box, std::uint64_t ssid)
{
    launcher.begin_busy("Saving SSID");
    const LauncherConfig config = launcher.load_config(RunsMAME{});
    const std::string mame_dir = mame_dir_from_paths(config.persistent_config.paths, config.exe);
    const std::string file_name = ssid_file_name(find_machine(config.mame_document, box));
    // Without a path, without the box-write guard or without the folder, nothing is written, but
    // busy is still ended and the settings are still saved.
    if (auto path = ssid_file_path(mame_dir, box, file_name)) {
        if (const auto writing = launcher.begin_box_write()) {
            if (create_folder_all(text_before_last_slash(*path))) {
                const auto bytes = ssid_file_bytes(ssid);
                (void)replace_file(
                    *path,
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            }
        }
    }
    launcher.end_busy();
    save_config(launcher, true);
}

}  // namespace vx
