/* The keeper of one program that the launcher runs: it starts the program and stays its parent,
 * and as a child subreaper it takes in whatever the program's processes leave behind when they
 * end, so that everything the program started stays below it, in whatever process group or
 * session it put itself. It ends when all of that has ended, or, once the launcher closes the
 * hold pipe (a stop, or the launcher's end, however it comes), after ending all of it.
 *
 *   keeper n|d<folder> PROGRAM [ARGUMENT...]
 *
 * "d<folder>": the program runs in that folder; "n": in the keeper's own. PROGRAM is looked up
 * along PATH when it has no "/", never run through a shell. The program gets the keeper's
 * standard streams and environment, and the signal actions the launcher's exec left (a caught
 * signal at its default, an ignored one ignored).
 *
 * Descriptors: 0-2 are the program's, which the keeper lets go of once it runs; 3 is the hold
 * pipe's read end; 4 the report pipe's write end, on which the keeper writes one report (two
 * ints: 1 and the program's id, or 2 and the errno of the failed start) and which it holds
 * until it ends. */

#define _GNU_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/process_tree.h"

extern char** environ;

enum { hold_fd = 3, report_fd = 4 };
enum { report_started = 1, report_failed = 2 };

/* The signals that end a program from its terminal or session: they reach the keeper too, which
 * ends only with the launcher. */
static const int shared_signals[] = {SIGINT, SIGHUP, SIGTERM, SIGQUIT};

static void report(int kind, int value)
{
    const int message[2] = {kind, value};
    ssize_t written;
    do written = write(report_fd, message, sizeof message);
    while (written < 0 && errno == EINTR);
}

static void pause_for(long milliseconds)
{
    struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

static int contains(const pid_t* pids, size_t count, pid_t pid)
{
    for (size_t i = 0; i < count; ++i)
        if (pids[i] == pid) return 1;
    return 0;
}

/* Reaps whatever has ended; whether nothing is left below the keeper. */
static int reap_ended(void)
{
    for (;;) {
        const pid_t pid = waitpid(-1, NULL, WNOHANG);
        if (pid > 0) continue;
        if (pid < 0 && errno == EINTR) continue;
        return pid < 0 && errno == ECHILD;
    }
}

/* Ends everything below the keeper. Each round first stops every process it finds, looking
 * again until a look finds none it has not stopped (a stopped process starts nothing more),
 * then kills them all; what they leave comes to the keeper and goes in the next round. */
static void end_all_below(void)
{
    long pause = 1;
    while (!reap_ended()) {
        pid_t* stopped = NULL;
        size_t stopped_count = 0;
        for (;;) {
            size_t count = 0;
            pid_t* found = vx_descendants(getpid(), &count);
            size_t added = 0;
            for (size_t i = 0; i < count; ++i) {
                if (contains(stopped, stopped_count, found[i])) continue;
                pid_t* grown = realloc(stopped, (stopped_count + 1) * sizeof *stopped);
                if (!grown) break;
                stopped = grown;
                stopped[stopped_count++] = found[i];
                kill(found[i], SIGSTOP);
                ++added;
            }
            free(found);
            if (added == 0) break;
        }
        for (size_t i = 0; i < stopped_count; ++i) kill(stopped[i], SIGKILL);
        free(stopped);
        if (reap_ended()) return;
        /* Killed processes take a moment to end; one that cannot be signalled keeps the keeper
         * looking, less often as time goes on. */
        pause_for(pause);
        if (pause < 1000) pause *= 2;
    }
}

int main(int argc, char** argv)
{
    if (argc < 3 || (argv[1][0] != 'n' && argv[1][0] != 'd')) return 127;
    fcntl(hold_fd, F_SETFD, FD_CLOEXEC);
    fcntl(report_fd, F_SETFD, FD_CLOEXEC);
    prctl(PR_SET_NAME, "vexillo-keeper");
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    for (size_t i = 0; i < sizeof shared_signals / sizeof shared_signals[0]; ++i) {
        struct sigaction before;
        if (sigaction(shared_signals[i], NULL, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaddset(&defaults, shared_signals[i]);
        signal(shared_signals[i], SIG_IGN);
    }
    /* A launcher gone before its report is read. */
    signal(SIGPIPE, SIG_IGN);

    sigset_t children;
    sigemptyset(&children);
    sigaddset(&children, SIGCHLD);
    sigprocmask(SIG_BLOCK, &children, NULL);
    const int child_events = signalfd(-1, &children, SFD_CLOEXEC | SFD_NONBLOCK);

    /* A launcher that ended while this keeper was starting: nothing is started. */
    struct pollfd hold = {hold_fd, POLLIN, 0};
    if (poll(&hold, 1, 0) > 0) {
        report(report_failed, ECANCELED);
        return 0;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (argv[1][0] == 'd') posix_spawn_file_actions_addchdir_np(&actions, argv[1] + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t program = -1;
    const int failed = posix_spawnp(&program, argv[2], &actions, &attributes, argv + 2, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed) {
        report(report_failed, failed);
        return 127;
    }
    report(report_started, (int)program);

    /* The streams are the program's: the launcher's readers see their end once the program's
     * processes have closed them. */
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) close(null);
    }

    for (;;) {
        struct pollfd events[2] = {{hold_fd, POLLIN, 0}, {child_events, POLLIN, 0}};
        /* Without the signal's descriptor, the children are looked at every 100 ms. */
        const int ready = poll(events, child_events >= 0 ? 2 : 1, child_events >= 0 ? -1 : 100);
        if (ready < 0 && errno != EINTR) pause_for(10);
        if (events[0].revents) {
            end_all_below();
            return 0;
        }
        if (child_events >= 0 && events[1].revents) {
            struct signalfd_siginfo info[8];
            while (read(child_events, info, sizeof info) > 0) {
            }
        }
        if (reap_ended()) return 0;
    }
}
