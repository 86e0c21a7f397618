/*
 * Judges the configured Python and Pentrel paths, runs Pentrel's help as a check and recognises
 * its output, and runs Pentrel to build a source folder into an image. classify_pentrel_paths
 * comes first, and pentrel_paths_text turns its result into the error-bar text. Only a checkable
 * result is meant to lead to run_pentrel_check, whose output is_pentrel_help then judges.
 * get_pentrel_file runs the build through the same kind of ProcessSpawner and returns the image
 * path, or "" on any failure.
 */
#include "launch/pentrel_tool.h"

#include <filesystem>
#include <system_error>

#include "config/utf8.h"
#include "launch/build_choice.h"
#include "launch/verification.h"
#include "wtv/box_paths.h"

namespace vx {

PentrelPaths classify_pentrel_paths(const std::string& python, const std::string& pentrel)
{
    // Emptiness is tested before existence, so an unset path never shows up as a broken one.
    if (python.empty() || pentrel.empty()) return PentrelPaths::unset;
    // Python is checked before Pentrel, so when both are missing only the Python text is reported.
    if (!path_reportable(python)) return PentrelPaths::python_missing;
    if (!path_reportable(pentrel)) return PentrelPaths::pentrel_missing;
    return PentrelPaths::checkable;
}

std::optional<std::string> pentrel_paths_text(PentrelPaths paths)
{
    switch (paths) {
    case PentrelPaths::python_missing:
        return std::string(kPythonPathBroken);
    case PentrelPaths::pentrel_missing:
        return std::string(kPentrelPathBroken);
    case PentrelPaths::unset:
    case PentrelPaths::checkable:
        break;
    }
    return std::nullopt;
}

SpawnOptions pentrel_check_command(const std::string& python, const std::string& pentrel)
{
    SpawnOptions options;
    options.program = python;
    options.arguments = {pentrel, "--help"};
    options.stdin_mode = StdinMode::null_device;
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    options.own_process_group = true;
    return options;
}

bool is_pentrel_help(std::string_view output)
{
    if (!is_valid_utf8(output)) return false;
    static constexpr std::string_view kBefore = "usage: pentrel";
    static constexpr std::string_view kAfter = "py";
    // Every occurrence of the prefix is tried, so an early "usage: pentrel" that is not followed
    // by "py" does not hide a later match.
    for (std::size_t at = output.find(kBefore); at != std::string_view::npos;
         at = output.find(kBefore, at + 1)) {
        std::size_t next = at + kBefore.size();
        // A prefix at the very end leaves no character for the dot to match.
        if (next >= output.size()) break;
        // The dot: one whole character, however many bytes it takes.
        const auto lead = static_cast<unsigned char>(output[next]);
        // The lead byte gives the character's length. For example, 0xC3 starts a two-byte
        // character, so both bytes are skipped. Valid UTF-8 was already checked, so each lead byte
        // is a real start byte.
        next += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The clamp keeps substr in range when the dot is the last character of the output.
        if (output.substr(std::min(next, output.size())).starts_with(kAfter)) return true;
    }
    return false;
}

Result<std::string> run_pentrel_check(const std::string& python, const std::string& pentrel,
                                      ProcessSpawner& spawner)
{
    auto child = spawner.spawn(pentrel_check_command(python, pentrel));
    if (!child) return child.error();
    std::string output;
    // Standard error is read too, so a talkative Pentrel never blocks on a full pipe.
    (void)drain_pipes(
        *child, [&](std::string_view piece) { output.append(piece); }, nullptr);
    // When the wait fails, the gathered output is dropped. Otherwise the exit status is not
    // examined.
    if (auto waited = spawner.wait(child->pid); !waited) return waited.error();
    return output;
}

SpawnOptions pentrel_build_command(const std::string& python, const std::string& pentrel,
                                   const std::string& source_folder, const std::string& output_path)
{
    SpawnOptions options;
    options.program = python;
    options.arguments = {pentrel, source_folder, output_path};
    options.stdin_mode = StdinMode::null_device;
    options.discard_stdout = true;
    options.discard_stderr = true;
    options.own_process_group = true;
    return options;
}

std::string get_pentrel_file(const std::string& chosen, const std::string& python,
                             const std::string& pentrel, ProcessSpawner& spawner)
{
    // Without a usable temporary output path, no build is started.
    const auto output = pentrel_output_path();
    if (!output) return std::string();
    auto child =
        spawner.spawn(pentrel_build_command(python, pentrel, parent_folder(chosen), *output));
    if (!child) return std::string();
    if (!spawner.wait(child->pid)) {
        // Ended half way: whatever it wrote is no image.
        std::error_code ignored;
        std::filesystem::remove(*output, ignored);
        return std::string();
    }
    // Even after a successful wait, the image counts only when something exists at the output
    // path.
    return path_reportable(*output) ? *output : std::string();
}

}  // namespace vx
