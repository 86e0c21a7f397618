#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "platform/result.h"

namespace vx {

// The texts of the Pentrel check and build, as the error bar shows them.
inline constexpr std::string_view kPythonPathBroken =
    "The path to Python is broken! Pentrel approm section will be disabled.";
inline constexpr std::string_view kPentrelPathBroken =
    "The path to Pentrel is broken! Pentrel approm section will be disabled.";
inline constexpr std::string_view kPentrelNoInformation =
    "Couldn't get information from Pentrel. Check your paths. Pentrel approm section will be "
    "disabled.";
inline constexpr std::string_view kPentrelRunProblem = "There was a problem running Pentrel.";

// What the two configured paths allow before anything is run.
enum class PentrelPaths {
    unset,            // either path empty: Pentrel is optional, nothing to say
    python_missing,   // nothing exists at the Python path
    pentrel_missing,  // nothing exists at the Pentrel path
    checkable,        // both exist: run the check
};
PentrelPaths classify_pentrel_paths(const std::string& python, const std::string& pentrel);

// The error-bar text of a classification; nullopt when there is none to show.
std::optional<std::string> pentrel_paths_text(PentrelPaths paths);

// The check: <python> <pentrel> --help, with standard input empty and both outputs piped, in a
// process group of its own.
SpawnOptions pentrel_check_command(const std::string& python, const std::string& pentrel);

// Whether the check's standard output is Pentrel's: valid UTF-8 in which "usage: pentrel.py"
// matches as a regular expression (the dot standing for any one character, case-sensitive).
bool is_pentrel_help(std::string_view output);

// Runs the check through `spawner` and waits for it; its standard output, or an error when it
// cannot be started or the spawner ended it first. Its standard error output and its exit
// status are not looked at.
Result<std::string> run_pentrel_check(const std::string& python, const std::string& pentrel,
                                      ProcessSpawner& spawner);

// The build: <python> <pentrel> <source folder> <output path>, standard input empty, both outputs
// discarded, in a process group of its own.
SpawnOptions pentrel_build_command(const std::string& python, const std::string& pentrel,
                                   const std::string& source_folder,
                                   const std::string& output_path);

// Builds the chosen source's folder into an image in the temporary folder, running Pentrel
// through `spawner`, and waits for it; the image's path, or "" when the temporary folder is not
// usable, Pentrel cannot be started or no file is at the output path afterwards (whatever
// Pentrel's exit status). When the spawner ended Pentrel first, what it left there is removed.
std::string get_pentrel_file(const std::string& chosen, const std::string& python,
                             const std::string& pentrel, ProcessSpawner& spawner);

}  // namespace vx
