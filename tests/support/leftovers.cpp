#include "support/leftovers.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/proc_status.h"

namespace vx::test {

namespace {

struct TakenIn {
    pid_t pid;
    bool ended;  // a zombie
    std::string command;
};

// This process's children: what the subreaper took in (a child that the test started itself is
// reaped by the test before it looks).
std::vector<TakenIn> taken_in()
{
    std::vector<TakenIn> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        const std::string text = proc_file(pid, "stat");
        // pid (comm) state ppid ...
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid != self) continue;
        std::string command = proc_file(pid, "cmdline");
        for (char& c : command)
            if (c == '\0') c = ' ';
        found.push_back({pid, state == 'Z' || state == 'X', std::to_string(pid) + " " + command});
    }
    ::closedir(proc);
    return found;
}

}  // namespace

Leftovers::Leftovers() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

Leftovers::~Leftovers()
{
    // What an ended process started comes back here in turn, until nothing is left.
    for (auto left = taken_in(); !left.empty(); left = taken_in()) {
        for (const TakenIn& process : left) {
            ::kill(process.pid, SIGKILL);
            ::waitpid(process.pid, nullptr, 0);
        }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

std::vector<std::string> Leftovers::still_running(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<std::string> running;
        for (const TakenIn& process : taken_in()) {
            if (process.ended)
                ::waitpid(process.pid, nullptr, WNOHANG);
            else
                running.push_back(process.command);
        }
        if (running.empty() || std::chrono::steady_clock::now() >= deadline) return running;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace vx::test
