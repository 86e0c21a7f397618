#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "config/mame_document.h"
#include "config/option_table.h"
#include "platform/result.h"

namespace vx {

#define VX_TEXT_MEMBER(name, fallback) std::optional<std::string> name;
#define VX_FLAG_MEMBER(name, fallback, label) std::optional<bool> name;

struct Paths {
    VX_PATH_OPTIONS(VX_TEXT_MEMBER)
    bool operator==(const Paths&) const = default;

    // A value starting with "." is anchored at the executable's folder; absent or empty gives "".
    static std::string resolve_mame_path(const std::optional<std::string>& mame_path);
};

struct MAMEOptions {
    VX_MAME_OPTIONS(VX_TEXT_MEMBER, VX_FLAG_MEMBER)
    bool operator==(const MAMEOptions&) const = default;
};

#undef VX_TEXT_MEMBER
#undef VX_FLAG_MEMBER

struct PersistentConfig {
    Paths paths;
    MAMEOptions mame_options;
    bool operator==(const PersistentConfig&) const = default;

    // What stands in for the whole file whenever the file cannot be used.
    static PersistentConfig defaults();
};

// The mark of every call that runs MAME for its machine list (seconds of work, and the whole
// list in memory), so that no caller does so unawares.
struct RunsMAME {
    explicit RunsMAME() = default;
};

struct LauncherConfig {
    PersistentConfig persistent_config;
    MAMEDocument mame_document;

    // Reads the configuration file and runs MAME for its machine list; never fails.
    static LauncherConfig make(RunsMAME);

    // Replaces config_file_path() whole (a synced temporary file beside it, then a rename), or
    // writes it in place where a rename cannot be done or would change what the file is (a
    // read-only folder, a hard link, a dangling symbolic link, another user's file), as
    // platform/staged_file.h tells. An error carries the cause.
    static Result<void> save_persistent_config(const PersistentConfig& config);

    // The parent folder as text (repeated and trailing separators and non-leading "." components
    // do not count; ".." is ordinary); errors
    // "Couldn't find parent directory." and "Couldn't stringify parent directory.".
    static Result<std::string> get_parent_from_pathbuf(std::filesystem::path path);
};

// Reading and writing the file itself, apart from where it lies (also used by tests).
// read_persistent_config: the mapped file, or PersistentConfig::defaults() as a whole when the
// file is missing, unreadable, larger than kConfigFileLimit, not UTF-8, not TOML, names a key or
// table with more parts than any real file has, or does not map.
PersistentConfig read_persistent_config(const std::string& file_path);
// Far above any real file (a saved one is under 1 KB).
inline constexpr std::size_t kConfigFileLimit = std::size_t{1} << 20;
// The fixed layout ([paths], its lines, an empty line, [mame_options], its lines); fails only
// for a text that is not valid UTF-8.
Result<std::string> persistent_config_to_toml(const PersistentConfig& config);

// The folder of the running executable ("" when it has no parent or the operating system cannot
// give the executable's path) and the file beside it ("/vexillo.toml" when the folder is "").
// Both are found afresh on every call. make() and save_persistent_config() do not use
// config_file_path() when the executable's path is unavailable: they give the defaults or an error.
std::string exe_dir();
std::string config_file_path();

}  // namespace vx
