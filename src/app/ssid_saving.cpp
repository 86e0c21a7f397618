#include "app/ssid_saving.h"

#include <future>
#include <memory>

#include "config/config.h"
#include "launch/ssid_text.h"
#include "app/box_writes.h"
#include "app/settings.h"
#include "platform/staged_file.h"
#include "ui/main_window.h"
#include "wtv/box_paths.h"
#include "wtv/ssid.h"

namespace vx {

Result<void> check_custom_ssid(const WeakWindow& window)
{
    post(window, [](MainWindow& w) { save_edited_ssid(w); });
    return ok();
}

void save_edited_ssid(MainWindow& window)
{
    const auto& options = window.mame_options();
    const std::string loaded = options.loaded_ssid_utf8();
    const std::string selected = options.selected_ssid_utf8();
    if (loaded == selected)
        return;
    if (auto ssid = decode_ssid_text(selected))
        (void)save_ssid(*ssid, window.weak(), true);
}

Result<void> generate_ssid_handler(const WeakWindow& window)
{
    auto strong = MainWindow::upgrade(window);
    if (!strong)
        return Error{"The window is gone."};
    const std::uint16_t code =
        manufacture_code_from_text(strong->mame_options().selected_ssid_manufacture_utf8());
    const SSIDInfo ssid = SSIDInfo::generate(SSIDBoxType::kMAME, SSIDManufacture(code));
    (void)save_ssid(ssid.raw, window, false);
    return ok();
}

Result<void> save_ssid(std::uint64_t ssid, const WeakWindow& window, bool wait)
{
    auto strong = MainWindow::upgrade(window);
    if (!strong)
        return ok();
    std::string box = strong->mame_options().selected_box_utf8();
    strong.reset();

    // Kept by the worker until its body has returned, however it returns.
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    spawn_box_writer("ssid_saver", [box = std::move(box), ssid, window, finished] {
        struct Signal {
            std::promise<void>& promise;
            ~Signal() { promise.set_value(); }
        } signal{*finished};
        ssid_saver(box, ssid, window);
    });
    if (wait)
        done.wait();
    return ok();
}

void ssid_saver(const std::string& box, std::uint64_t ssid, const WeakWindow& window)
{
    begin_busy(window, "Saving SSID");
    const LauncherConfig config = LauncherConfig::make(RunsMAME{});
    const std::string mame_dir = mame_dir_from_paths(config.persistent_config.paths);
    const std::string file_name = ssid_file_name(find_machine(config.mame_document, box));
    if (auto path = ssid_file_path(mame_dir, box, file_name)) {
        if (create_folder_all(folder_part(*path))) {
            const auto bytes = ssid_file_bytes(ssid);
            (void)replace_file(
                *path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
    }
    end_busy(window);
    (void)save_config(window, true);
}

}  // namespace vx
