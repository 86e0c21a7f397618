#include "app/box_writes.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "config/config.h"
#include "launch/rom_install.h"
#include "app/settings.h"
#include "ui/main_window.h"
#include "wtv/box_paths.h"

namespace vx {

namespace {

// Never destroyed: writers may still be running while the process exits.
struct WriterCount {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;  // guarded by mutex
};

WriterCount& writers()
{
    static auto* state = new WriterCount;
    return *state;
}

void remove_temp_source(const std::string& source, bool is_temp)
{
    std::error_code ignored;
    if (is_temp)
        std::filesystem::remove(source, ignored);
}

}  // namespace

void spawn_box_writer(const char* name, std::function<void()> body)
{
    {
        // Counted before the thread exists, so a wait that follows this call cannot miss it.
        std::lock_guard lock(writers().mutex);
        ++writers().running;
    }
    spawn_worker(name, [body = std::move(body)] {
        struct Done {
            ~Done()
            {
                std::lock_guard lock(writers().mutex);
                if (--writers().running == 0)
                    writers().idle.notify_all();
            }
        } done;
        body();
    });
}

int box_writers_running()
{
    std::lock_guard lock(writers().mutex);
    return writers().running;
}

void wait_for_box_writers()
{
    std::unique_lock lock(writers().mutex);
    writers().idle.wait(lock, [] { return writers().running == 0; });
}

void save_bootrom(const WeakWindow& window, const std::string& source, bool is_temp)
{
    post(window, [source, is_temp](MainWindow& w) {
        const auto& options = w.mame_options();
        spawn_box_writer("bootrom_saver",
                         [box = options.selected_box_utf8(),
                          bootrom = options.selected_bootrom_utf8(), source, is_temp,
                          window = w.weak()] {
                             bootrom_saver(box, bootrom, source, is_temp, window);
                         });
    });
}

void save_approm(const WeakWindow& window, const std::string& source, bool is_temp)
{
    post(window, [source, is_temp](MainWindow& w) {
        const auto& options = w.mame_options();
        const int index = options.selected_bootrom_index();
        spawn_box_writer("approm_saver",
                         [box = options.selected_box_utf8(),
                          index = static_cast<std::size_t>(index < 0 ? 0 : index), source,
                          is_temp, window = w.weak()] {
                             approm_saver(box, index, source, is_temp, window);
                         });
    });
}

void bootrom_saver(const std::string& box, const std::string& selected_bootrom,
                   const std::string& source, bool is_temp, const WeakWindow& window)
{
    begin_busy(window, "Saving BootROM");
    const LauncherConfig config = LauncherConfig::make(RunsMAME{});
    const std::string mame_dir = mame_dir_from_paths(config.persistent_config.paths);
    const MAMEMachineNode* machine = find_machine(config.mame_document, box);
    const auto entries = machine ? bootrom_rom_entries(*machine) : std::vector<std::string>();
    if (auto target = bootrom_install_target(mame_dir, box, entries, selected_bootrom))
        (void)install_build_image(source, *target, ChecksumPatch::none);
    remove_temp_source(source, is_temp);
    end_busy(window);
    (void)save_config(window, true);
}

void approm_saver(const std::string& box, std::size_t selected_bootrom_index,
                  const std::string& source, bool is_temp, const WeakWindow& window)
{
    begin_busy(window, "Saving AppROM");
    const LauncherConfig config = LauncherConfig::make(RunsMAME{});
    const std::string mame_dir = mame_dir_from_paths(config.persistent_config.paths);
    if (auto target = approm_install_target(mame_dir, box, selected_bootrom_index))
        (void)install_build_image(source, *target, ChecksumPatch::approm);
    remove_temp_source(source, is_temp);
    end_busy(window);
    (void)save_config(window, true);
}

}  // namespace vx
