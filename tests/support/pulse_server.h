#pragma once

// A private sound server for tests that play sound: a PulseAudio daemon in a temporary folder,
// reached at its own address (hand address() to clients as PULSE_SERVER). Its one output
// device, when it has one, is a pipe that a reader thread drains into memory as fast as it
// can, so playing takes no real time; hold() stops the draining, so that players block as on a
// device that is still busy playing.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vx::test {

class PulseServer {
public:
    enum class Output { pipe, none };

    explicit PulseServer(Output output = Output::pipe) : output_(output) { start(); }
    ~PulseServer()
    {
        kill();
        stop_reader_ = true;
        if (reader_.joinable()) reader_.join();
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Why the daemon could not be started; empty when it runs.
    const std::string& failure() const { return failure_; }
    std::string address() const { return "unix:" + (dir_.path() / "native").string(); }

    void hold() { held_ = true; }
    void release() { held_ = false; }

    // What the device has played so far, as interleaved 16-bit stereo frames, with the
    // all-zero frames left out: the server plays silence of its own around and between
    // streams, wherever the reader was quicker than the players.
    std::vector<std::int16_t> sound() const
    {
        std::lock_guard lock(mutex_);
        return without_silence(played_);
    }

    static std::vector<std::int16_t> without_silence(const std::vector<std::int16_t>& frames)
    {
        std::vector<std::int16_t> kept;
        kept.reserve(frames.size());
        for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
            if (frames[i] != 0 || frames[i + 1] != 0) {
                kept.push_back(frames[i]);
                kept.push_back(frames[i + 1]);
            }
        }
        return kept;
    }

    // The playback streams connected now; -1 when the server cannot be asked.
    int streams() const
    {
        SpawnOptions options;
        options.program = "pactl";
        options.arguments = {"-s", address(), "list", "short", "sink-inputs"};
        options.pipe_stdout = true;
        options.discard_stderr = true;
        auto child = spawn_process(options);
        if (!child) return -1;
        std::string out;
        (void)drain_pipes(*child, [&](std::string_view piece) { out += piece; }, {});
        auto status = wait_process(child->pid);
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return -1;
        int lines = 0;
        for (char c : out) lines += c == '\n';
        return lines;
    }

    // Ends the daemon at once, as a device that goes away.
    void kill()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    void start()
    {
        namespace fs = std::filesystem;
        const fs::path dir = dir_.path();
        const fs::path run = dir / "run";
        fs::create_directories(run);
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        const std::string fifo = (dir / "output").string();
        const std::string log = (dir / "log").string();

        std::vector<std::string> args = {
            "pulseaudio",
            "-n",
            "--daemonize=no",
            "--use-pid-file=no",
            "--exit-idle-time=-1",
            "--realtime=no",
            "--high-priority=no",
            "--log-target=newfile:" + log,
            "-L",
            "module-native-protocol-unix auth-anonymous=1 socket=" + (dir / "native").string()};
        if (output_ == Output::pipe) {
            args.push_back("-L");
            args.push_back("module-pipe-sink file=" + fifo +
                           " sink_name=test_output format=s16le rate=44100 channels=2");
        }
        // Its own home and runtime folder, so it meets no other server and leaves nothing.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const bool replaced =
                std::any_of(std::begin(kReplacedEnv), std::end(kReplacedEnv),
                            [&](const char* name) { return entry.rfind(name, 0) == 0; });
            if (!replaced) env.push_back(entry);
        }
        env.push_back("HOME=" + dir.string());
        env.push_back("XDG_RUNTIME_DIR=" + run.string());
        env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
        env.push_back("XDG_STATE_HOME=" + (dir / "state").string());

        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int rc =
            ::posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            failure_ = std::string("pulseaudio cannot be started: ") + std::strerror(rc);
            return;
        }

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                failure_ = "pulseaudio ended at start: " + read_text(log);
                return;
            }
            if (fs::exists(dir / "native") && streams() >= 0 &&
                (output_ == Output::none || fs::exists(fifo)))
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill();
                failure_ = "pulseaudio did not come up: " + read_text(log);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (output_ == Output::pipe) {
            // The device holds the pipe open for writing itself, so this does not block.
            const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                kill();
                failure_ = "the output pipe cannot be opened";
                return;
            }
            reader_ = std::thread([this, fd] { read_output(fd); });
        }
    }

    void read_output(int fd)
    {
        std::vector<char> pending;
        char buffer[65536];
        while (!stop_reader_) {
            if (held_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) {
                if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pending.insert(pending.end(), buffer, buffer + got);
            const std::size_t whole = pending.size() / sizeof(std::int16_t);
            std::lock_guard lock(mutex_);
            const std::size_t at = played_.size();
            played_.resize(at + whole);
            std::memcpy(played_.data() + at, pending.data(), whole * sizeof(std::int16_t));
            pending.erase(pending.begin(),
                          pending.begin() + static_cast<long>(whole * sizeof(std::int16_t)));
        }
        ::close(fd);
    }

    static std::string read_text(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static constexpr const char* kReplacedEnv[] = {
        "HOME=",           "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=",
        "XDG_STATE_HOME=", "PULSE_SERVER=",    "DISPLAY="};

    Output output_;
    TempDir dir_;
    pid_t pid_ = -1;
    std::string failure_;
    std::atomic<bool> held_{false};
    std::atomic<bool> stop_reader_{false};
    mutable std::mutex mutex_;
    std::vector<std::int16_t> played_;
    std::thread reader_;
};

}  // namespace vx::test
