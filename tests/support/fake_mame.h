#pragma once

// Plain helpers of the tests: a temporary "executable folder" holding vexillo.toml, fake MAME
// programs and their machine lists, configuration texts and environment variables.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace vx::test {

// A temporary folder for a launcher to take for its executable's folder, so vexillo.toml is read
// and written there.
class ExeFolder : public TempDir {
public:
    // The executable that lies in it (no file is there).
    std::filesystem::path exe_path() const { return path() / "vexillo"; }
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
        : name(std::move(name_)),
          description(std::move(description_)),
          with_biosset(with_biosset_),
          runnable(std::move(runnable_))
    {}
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
