/*
 * Starts the key_recorder client and reads its standard output line by line. The constructor waits
 * for a "ready <window>" line and keeps the window id. finish() sends that window an X client
 * message and collects lines until "done". The destructor kills the child through the spawner that
 * started it, or directly when none was given. ready() rests on the window id being nonzero, so a
 * recorder that failed to start yields an empty list from finish().
 */
#include "keys/x_clients.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/x_windows.h"

namespace vx::test {

KeyRecorder::KeyRecorder(ProcessSpawner* spawner) : spawner_(spawner)
{
    SpawnOptions options;
    options.program = VX_KEY_RECORDER;
    options.pipe_stdout = true;
    // Only a recorder started through a spawner is kept as a program, as MAME is.
    options.keep_tree = spawner != nullptr;
    auto spawned = spawner ? spawner->spawn(options) : spawn_process(options);
    if (!spawned) {
        ADD_FAILURE() << "cannot start the key recorder: " << spawned.error().message;
        return;
    }
    child_ = std::move(*spawned);
    const auto line = read_line(std::chrono::seconds(30));
    if (!line || !line->starts_with("ready ")) {
        ADD_FAILURE() << "the key recorder did not get ready: " << line.value_or("(nothing)");
        return;
    }
    // The id follows the six characters of "ready "; the line "ready 4194305" gives window
    // 4194305.
    window_ = std::stoul(line->substr(6));
}

KeyRecorder::~KeyRecorder()
{
    if (child_.pid > 0 && spawner_) {
        spawner_->kill(child_.handle());
        (void)spawner_->wait(child_.handle());
    } else if (child_.pid > 0) {
        ::kill(child_.pid, SIGKILL);
        (void)wait_process(child_.pid);
    }
}

std::optional<std::string> KeyRecorder::read_line(std::chrono::milliseconds timeout)
{
    return read_line_from(child_.stdout_pipe.get(), buffer_, timeout);
}

std::vector<std::string> KeyRecorder::finish()
{
    std::vector<std::string> lines;
    // A second call returns an empty list, since the recorder has already been told to end.
    if (!ready() || finished_) return lines;
    finished_ = true;
    const char* display = std::getenv("DISPLAY");
    XWindows x(display ? display : "");
    if (!x.ok()) {
        ADD_FAILURE() << "cannot reach the display";
        return lines;
    }
    x.send_message(window_, "VX_TEST_DONE");
    // A 30-second read with no line ends the loop and counts as a failure, as does a closed pipe.
    while (auto line = read_line(std::chrono::seconds(30))) {
        if (*line == "done") return lines;
        lines.push_back(*line);
    }
    ADD_FAILURE() << "the key recorder did not finish";
    return lines;
}

}  // namespace vx::test
