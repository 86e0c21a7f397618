#pragma once

// Helpers shared by the controller tests: a temporary "executable folder" holding vexillo.toml,
// fake MAME programs, the real window offscreen, and waits that spin the event loop.

#include <QMetaObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/main_window.h"
#include "support/temp_dir.h"

namespace vx::test {


// A temporary folder that the launcher takes for its executable's folder, so vexillo.toml is
// read and written there. Only one may exist at a time.
class ExeFolder : public TempDir {
public:
    ExeFolder();
    ~ExeFolder();

    std::filesystem::path config_path() const { return path() / "vexillo.toml"; }
    void write_config(const std::string& toml) const;
    // The file's bytes, or "" when it does not exist.
    std::string read_config() const;
};

// Writes an executable shell script "#!/bin/sh\n<body>" and returns its path.
std::string write_script(const std::filesystem::path& dir, const std::string& name,
                         const std::string& body);

// A fake MAME in `dir` that prints `xml` on standard output when asked for "-listxml".
std::string write_fake_mame(const std::filesystem::path& dir, const std::string& xml,
                            const std::string& name = "mame");

// One machine of a fake machine list.
struct FakeMachine {
    FakeMachine(std::string name_, std::string description_, bool with_biosset_ = true,
                std::string runnable_ = "")
        : name(std::move(name_)), description(std::move(description_)),
          with_biosset(with_biosset_), runnable(std::move(runnable_))
    {
    }
    std::string name;
    std::string description;
    bool with_biosset = true;
    std::string runnable;  // attribute left out when empty
};

// A -listxml document listing the machines in this order.
std::string machine_list_xml(const std::vector<FakeMachine>& machines);

// Text as it may stand in an XML attribute value or element content.
std::string xml_escape(std::string_view text);

// tests/fixtures/<name>
std::string fixture(const std::string& name);

// A TOML string literal for `text` (basic string, escaped).
std::string toml_quote(const std::string& text);

// A configuration file naming `mame_path`, with `option_lines` in its [mame_options] table.
// (A file without both tables counts as no file at all.)
std::string config_toml(const std::string& mame_path, const std::string& option_lines = "");

// The real window, built offscreen; fails the current test when it cannot be made.
std::shared_ptr<MainWindow> make_window();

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
bool load_and_wait(MainWindow& window);

// Sets an environment variable for the scope's life (restored or removed afterwards). Change
// the environment only while no worker runs.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace vx::test
