#include <filesystem>
#include <system_error>

#include "config/listxml_reader.h"
#include "config/mame_document.h"
#include "platform/process.h"

namespace vx {

MAMEDocument query_mame_document(const std::string& mame_path, ProcessSpawner& spawner)
{
    // Follows links; the empty path, a dangling link or an unsearchable folder on the way all
    // fail here, and MAME is then not started.
    std::error_code ec;
    if (!std::filesystem::exists(mame_path, ec)) return MAMEDocument::empty();

    SpawnOptions options;
    options.program = mame_path;
    options.arguments = {"-listxml"};
    options.stdin_mode = StdinMode::null_device;
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    options.own_process_group = true;
    auto child = spawner.spawn(options);
    if (!child) return MAMEDocument::empty();

    // The list is read while MAME prints it; standard error is drained and dropped so MAME
    // never blocks on a full pipe. Past a bound the listing may never end: MAME is ended, and
    // what it had printed is dropped with it.
    ListxmlReader reader;
    bool ended = false;
    const auto drained = drain_pipes(
        *child,
        [&](std::string_view piece) {
            reader.feed(piece);
            if (reader.past_bound() && !ended) ended = spawner.kill(child->pid);
        },
        nullptr);
    // MAME's exit status says nothing about the list it printed.
    const auto waited = spawner.wait(child->pid);
    if (!drained || !waited) return MAMEDocument::empty();

    auto document = reader.finish();
    return document ? std::move(*document) : MAMEDocument::empty();
}

}  // namespace vx
