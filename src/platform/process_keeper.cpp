#include "platform/process.h"

// A kept start: the keeper run from its memory file, and its report of the program.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/process_parts.h"

extern char** environ;

namespace vx {

// The keeper's program (keeper.c), built with the launcher and carried in it.
extern const unsigned char keeper_program_image[];
extern const std::size_t keeper_program_image_size;

namespace {

// A descriptor at 10 or above, closed on exec, that a start's file actions (dup2 into 0 to 4)
// leave alone.
Result<UniqueFd> high_descriptor(UniqueFd fd)
{
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 10);
    if (moved < 0) return os_error("fcntl", errno);
    return UniqueFd(moved);
}

}  // namespace

int ProcessSpawner::keeper_program()
{
    if (keeper_tried_) return keeper_program_.get();
    keeper_tried_ = true;
    UniqueFd image(
        static_cast<int>(::memfd_create("vexillo-keeper", MFD_CLOEXEC | MFD_ALLOW_SEALING)));
    if (!image.valid() || !write_all(image.get(), keeper_program_image, keeper_program_image_size))
        return -1;
    ::fcntl(image.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    // Run from a descriptor that cannot write it (a file open for writing cannot be run), and
    // one that no file action of a start overwrites.
    auto readable = open_file("/proc/self/fd/" + std::to_string(image.get()), O_RDONLY);
    if (!readable) return -1;
    auto high = high_descriptor(std::move(*readable));
    if (high) keeper_program_ = std::move(*high);
    return keeper_program_.get();
}

Result<ChildProcess> ProcessSpawner::start_kept(const SpawnOptions& options, int keeper)
{
    ChildProcess child;
    ChildStreams streams;
    if (auto r = prepare_streams(options, child, streams); !r) return r.error();
    // The hold pipe's write end stays with the launcher alone (closed on exec, so no other
    // program it starts holds it): it closes when the launcher ends, however that comes.
    UniqueFd hold_read, hold_write, report_read, report_write;
    if (auto r = make_pipe(hold_read, hold_write); !r) return r.error();
    if (auto r = make_pipe(report_read, report_write); !r) return r.error();
    auto hold_end = high_descriptor(std::move(hold_read));
    if (!hold_end) return hold_end.error();
    auto report_end = high_descriptor(std::move(report_write));
    if (!report_end) return report_end.error();
    FileActions& fa = streams.fa;
    int rc = posix_spawn_file_actions_adddup2(&fa.actions, hold_end->get(), 3);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&fa.actions, report_end->get(), 4);
    if (rc != 0) return os_error("spawn setup", rc);
    SpawnAttr sa;
    set_child_signals(sa);

    // keeper n|d<folder> PROGRAM ARGUMENT...
    const std::string folder = options.working_dir ? "d" + *options.working_dir : "n";
    std::vector<char*> argv;
    argv.reserve(options.arguments.size() + 4);
    argv.push_back(const_cast<char*>("vexillo-keeper"));
    argv.push_back(const_cast<char*>(folder.c_str()));
    argv.push_back(const_cast<char*>(options.program.c_str()));
    for (const std::string& arg : options.arguments) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string keeper_path = "/proc/self/fd/" + std::to_string(keeper);
    pid_t keeper_pid = -1;
    rc = posix_spawn(&keeper_pid, keeper_path.c_str(), &fa.actions, &sa.attr, argv.data(), environ);
    if (rc != 0) return os_error("spawn", rc);
    hold_end->reset();
    report_end->reset();
    streams.out_write.reset();
    streams.err_write.reset();

    // The keeper says once whether the program runs.
    int report[2] = {0, 0};
    const auto got = read_full(report_read.get(), report, sizeof report);
    if (!got || *got != sizeof report || report[0] != 1 || report[1] <= 0) {
        ::kill(keeper_pid, SIGKILL);
        (void)wait_process(keeper_pid);
        return os_error("spawn",
                        got && *got == sizeof report && report[0] == 2 ? report[1] : ECHILD);
    }
    child.pid = report[1];
    child.keeper = keeper_pid;
    Slot* slot = take_slot();
    slot->hold.store(hold_write.release());
    children_.emplace(
        keeper_pid, Child{false, child.pid, true, true, std::move(report_read), ++started_, slot});
    // kill_all_now() either sees the slot or has already begun: then the keeper ends it here.
    if (killed_now_.load()) close_hold(slot->hold);
    return child;
}

}  // namespace vx
