#include "platform/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vx {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_write_fd{-1};
std::atomic<bool> g_came{false};
std::atomic<void (*)()> g_ending_now{nullptr};
struct sigaction g_previous[3];
bool g_caught[3] = {};

void on_signal(int signal)
{
    const int saved = errno;
    if (g_came.exchange(true)) {
        // A close is under way and may be what hangs: the program ends now, as the signal's
        // default would have ended it, but not before what it started is told to end.
        if (auto* ending_now = g_ending_now.load()) ending_now();
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        // Blocked until this handler returns, then delivered.
        ::raise(signal);
        errno = saved;
        return;
    }
    const char byte = 1;
    if (const int fd = g_write_fd.load(); fd >= 0) (void)!::write(fd, &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(void (*ending_now)())
{
    if (g_write_fd.load() >= 0) return;
    g_came.store(false);
    g_ending_now.store(ending_now);
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_end_.reset(fds[0]);
    g_write_fd.store(fds[1]);
    for (int i = 0; i < 3; ++i) {
        struct sigaction previous {};
        ::sigaction(kSignals[i], nullptr, &previous);
        // Run under nohup, say: the hang-up stays ignored.
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_signal;
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        g_caught[i] = ::sigaction(kSignals[i], &action, &g_previous[i]) == 0;
    }
}

TerminationSignals::~TerminationSignals()
{
    if (!read_end_.valid()) return;
    for (int i = 0; i < 3; ++i) {
        if (g_caught[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
        g_caught[i] = false;
    }
    ::close(g_write_fd.exchange(-1));
    g_ending_now.store(nullptr);
}

bool TerminationSignals::take()
{
    bool came = false;
    char buffer[16];
    ssize_t got;
    while ((got = ::read(read_end_.get(), buffer, sizeof buffer)) > 0 ||
           (got < 0 && errno == EINTR))
        came = came || got > 0;
    return came;
}

}  // namespace vx
