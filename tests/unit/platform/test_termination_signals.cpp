// The signals that end the program, caught once so the launcher can end as a close request does.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/termination_signals.h"

namespace vx {
namespace {

// Runs `body` in a forked child; its wait status.
template <typename Body>
int in_child(Body body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(TerminationSignals, EachSignalIsCaughtOnceAndTheSecondEndsTheProgram)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const int status = in_child([signal] {
            TerminationSignals caught;
            if (caught.fd() < 0 || caught.take()) ::_exit(10);
            ::raise(signal);
            if (!caught.take()) ::_exit(11);
            if (caught.take())  // taken once
                ::_exit(12);
            ::raise(signal);
            ::_exit(13);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
    }
}

// During the close that the first signal began, any later one ends the program at once: the
// hang-up of a closing terminal comes twice, and a close that hangs is ended by a second Ctrl-C.
// What the program started is ended first, in the handler.
int g_ended_now_fd = -1;

TEST(TerminationSignals, AnyLaterSignalEndsTheProgramAtOnceAfterEndingWhatItStarted)
{
    const int pairs[][2] = {
        {SIGHUP, SIGHUP}, {SIGINT, SIGINT}, {SIGTERM, SIGINT}, {SIGINT, SIGHUP}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::to_string(pair[0]) + " then " + std::to_string(pair[1]));
        int ended_now[2];
        ASSERT_EQ(::pipe(ended_now), 0);
        const int status = in_child([&] {
            ::close(ended_now[0]);
            g_ended_now_fd = ended_now[1];
            TerminationSignals caught([] { (void)!::write(g_ended_now_fd, "x", 1); });
            ::raise(pair[0]);
            if (!caught.take()) ::_exit(10);
            ::raise(pair[1]);
            ::_exit(11);
        });
        ::close(ended_now[1]);
        char byte = 0;
        EXPECT_EQ(::read(ended_now[0], &byte, 1), 1) << "what the program started was not ended";
        ::close(ended_now[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), pair[1]);
    }
}

TEST(TerminationSignals, AnIgnoredSignalStaysIgnoredAndTheOldActionsComeBack)
{
    const int status = in_child([] {
        ::signal(SIGHUP, SIG_IGN);  // as under nohup
        {
            TerminationSignals caught;
            ::raise(SIGHUP);
            if (caught.take()) ::_exit(10);
            TerminationSignals second;  // one at a time
            if (second.fd() >= 0) ::_exit(11);
        }
        struct sigaction now {};
        ::sigaction(SIGTERM, nullptr, &now);
        if (now.sa_handler != SIG_DFL) ::_exit(12);
        TerminationSignals again;  // free once the first is gone
        if (again.fd() < 0) ::_exit(13);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vx
