#pragma once

// Helpers shared by the controller tests: the real window offscreen and waits that spin the
// event loop. The plain helpers (folders, fake MAME programs) come with them.

#include <QMetaObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "support/fake_mame.h"
#include "ui/main_window.h"

namespace vx::test {

// The real window, built offscreen, without a launcher; fails the current test when it cannot be
// made.
std::shared_ptr<MainWindow> make_window();

// What a launcher under test uses: the executable at `exe` (none: its path is unknown, so no
// configuration file is read or written), no serial ports, every file dialog cancelled, and a
// spawner of its own.
LauncherServices test_services(std::optional<std::filesystem::path> exe = std::nullopt);

// A launcher over the real window, built offscreen, for one test: shut down when it goes, on the
// UI thread, whatever its workers are still doing. `launcher` is null (and the current test has
// failed) when the window cannot be made.
struct TestLauncher {
    explicit TestLauncher(LauncherServices services = test_services());
    ~TestLauncher();
    TestLauncher(const TestLauncher&) = delete;
    TestLauncher& operator=(const TestLauncher&) = delete;

    std::shared_ptr<Launcher> launcher;
    MainWindow* window = nullptr;
};

// The file's bytes; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// The process id that a fake program wrote first into the file; 0 when none is there yet.
int read_pid(const std::filesystem::path& file);

// Spins the event loop until `condition` holds; false when it still fails after `timeout`.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Runs the events already queued (and those they post at once), a few rounds.
void drain_events();

// Records every change of busy_count and busy_text, in order, through their notify signals.
class BusyRecorder {
public:
    explicit BusyRecorder(MainWindow& window);
    ~BusyRecorder();

    struct Change {
        enum Kind { count, text } kind;
        int count_value = 0;
        std::string text_value;
    };
    const std::vector<Change>& changes() const { return changes_; }
    std::vector<int> counts() const;
    std::vector<std::string> texts() const;
    // Seen above zero and back at zero now.
    bool settled() const;
    // Seen above zero and back at zero at least `times` times.
    bool settled_times(int times) const;
    void clear() { changes_.clear(); }

private:
    MainWindow& window_;
    std::vector<Change> changes_;
    QMetaObject::Connection count_connection_;
    QMetaObject::Connection text_connection_;
};

// Starts one load of the window (a config_populator worker) and waits until its busy bracket
// has closed. False on timeout.
bool load_and_wait(Launcher& launcher);

// Spins the event loop until none of the launcher's workers runs any more and what they posted
// has run. False on timeout.
bool wait_for_workers(Launcher& launcher,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace vx::test
