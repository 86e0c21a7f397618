#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "config/mame_document.h"
#include "config/option_table.h"
#include "platform/result.h"

namespace vx {

// The records Paths and MAMEOptions, and their keys in the file, are in config/option_table.h.

class ProcessSpawner;

// Where the running executable lies, as the system reported it (nullopt: it could not say). The
// configuration file lies beside it, and a MAME path starting with "." is taken from its folder.
struct ExeLocation {
    std::optional<std::filesystem::path> exe_path;

    // The folder: "" when the path has no parent, or is unknown.
    std::string dir() const;
    // The configuration file beside it ("/vexillo.toml" when the folder is "").
    std::string config_file() const;
};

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
    // Where the executable was when the file was read.
    ExeLocation exe;

    // Reads the configuration file beside the executable (the defaults when its path is
    // unknown) and runs MAME for its machine list through `spawner`; never fails.
    static LauncherConfig make(RunsMAME, const ExeLocation& exe, ProcessSpawner& spawner);

    // Replaces the configuration file beside the executable whole (a synced temporary file beside
    // it, then a rename), or writes it in place where a rename cannot be done or would change
    // what the file is (a read-only folder, a hard link, a dangling symbolic link, another
    // user's file), as platform/staged_file.h tells. It runs on the UI thread: a lock that
    // another program keeps is waited for a quarter of a second at most, and a write in place
    // that cannot get the file's lock fails. An error carries the cause, also when the
    // executable's path is unknown.
    static Result<void> save_persistent_config(const PersistentConfig& config,
                                               const ExeLocation& exe);

    // The parent folder as text (repeated and trailing separators and non-leading "." components
    // do not count; ".." is ordinary); errors
    // "Couldn't find parent directory." and "Couldn't stringify parent directory.".
    static Result<std::string> get_parent_from_pathbuf(std::filesystem::path path);
};

// Reading and writing the file itself, apart from where it lies (also used by tests).
// read_persistent_config: the mapped file, or PersistentConfig::defaults() as a whole when the
// file is missing, unreadable, larger than kConfigFileLimit, not UTF-8, not TOML, names a key or
// table with more parts than any real file has, or does not map. A lock on the file that another
// program keeps is waited for a second at most; then the file is read as it stands.
PersistentConfig read_persistent_config(const std::string& file_path);
// Far above any real file (a saved one is under 1 KB).
inline constexpr std::size_t kConfigFileLimit = std::size_t{1} << 20;
// The fixed layout ([paths], its lines, an empty line, [mame_options], its lines); fails only
// for a text that is not valid UTF-8.
Result<std::string> persistent_config_to_toml(const PersistentConfig& config);

}  // namespace vx
