#pragma once

// A test body run in a child process: one that may crash or hang, or one that must run as a user
// without root's right to ignore permissions.

#include <grp.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace vx::test {

// The user "nobody" of Debian.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

// Drops root's privileges for good, becoming nobody; true also when not root to begin with.
inline bool drop_root()
{
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNoGroup) == 0 && ::setuid(kNobody) == 0;
}

// The exit status of a child body that found the system lacking what it needs (a mount of its
// own, say): its test is skipped.
inline constexpr int kChildUnsupported = 98;

struct ChildOptions {
    bool as_nobody = false;    // drop root's privileges first (the tests run as root here)
    unsigned time_limit = 20;  // seconds; a child still running then is killed
};

// What became of the child.
struct ChildOutcome {
    enum Kind { passed, failed, cannot_drop_root, unsupported, killed } kind = failed;
    int signal = 0;  // with `killed`: SIGALRM when it ran out of time

    bool ok() const { return kind == passed; }
    std::string describe() const
    {
        switch (kind) {
        case passed:
            return "passed";
        case failed:
            return "the body failed";
        case cannot_drop_root:
            return "cannot drop root privileges";
        case unsupported:
            return "the system lacks what the test needs";
        case killed:
            return signal == SIGALRM ? "still running at the time limit"
                                     : std::string("killed by signal ") + ::strsignal(signal);
        }
        return "?";
    }
};

// Runs `body` in a forked child, which ends with _exit: no destructors, no leak check. Only
// async-signal-safe work is certain in a child of a threaded process; the tests' bodies open,
// write and rename files, and start threads of their own.
inline ChildOutcome run_in_child(const std::function<bool()>& body, ChildOptions options = {})
{
    constexpr int kCannotDropRoot = 99;
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        ::alarm(options.time_limit);
        if (options.as_nobody && !drop_root()) ::_exit(kCannotDropRoot);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return {};
    if (WIFSIGNALED(status)) return {ChildOutcome::killed, WTERMSIG(status)};
    if (!WIFEXITED(status)) return {};
    switch (WEXITSTATUS(status)) {
    case 0:
        return {ChildOutcome::passed};
    case kCannotDropRoot:
        return {ChildOutcome::cannot_drop_root};
    case kChildUnsupported:
        return {ChildOutcome::unsupported};
    default:
        return {};
    }
}

}  // namespace vx::test
