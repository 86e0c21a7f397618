// The signals that end the program, caught once so the launcher can end as a close request does.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
            if (caught.fd() < 0 || caught.take())
                ::_exit(10);
            ::raise(signal);
            if (!caught.take())
                ::_exit(11);
            if (caught.take())  // taken once
                ::_exit(12);
            ::raise(signal);
            ::_exit(13);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
    }
}

TEST(TerminationSignals, AnIgnoredSignalStaysIgnoredAndTheOldActionsComeBack)
{
    const int status = in_child([] {
        ::signal(SIGHUP, SIG_IGN);  // as under nohup
        {
            TerminationSignals caught;
            ::raise(SIGHUP);
            if (caught.take())
                ::_exit(10);
            TerminationSignals second;  // one at a time
            if (second.fd() >= 0)
                ::_exit(11);
        }
        struct sigaction now {};
        ::sigaction(SIGTERM, nullptr, &now);
        if (now.sa_handler != SIG_DFL)
            ::_exit(12);
        TerminationSignals again;  // free once the first is gone
        if (again.fd() < 0)
            ::_exit(13);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vx
