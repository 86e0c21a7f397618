// Times the launcher's start against an empty Qt Quick Controls window (startup_peer), each
// started as a program and watched from outside, on an X server of the bench's own:
//   startup_bench [--runs N] [--modes gl,software,offscreen] [--launcher PATH] [--before PATH]
//                 [--peer PATH] [--mame PATH]
// For every run it gives the times from exec to the window mapped, to its first frame and to
// the picture it settles on, the CPU the program took in its first second and the shared
// libraries it has loaded once settled. The launcher's settled picture shows what the first
// load found (its box list); the peer's is its empty window. The ratio is of the two times to
// the settled picture. With --before, an earlier build of the launcher runs beside them, each
// run starting with another of the three.
//
// On Xvfb ("gl": Qt Quick on OpenGL, llvmpipe; "software": Qt Quick's software renderer) the
// window is found by its _NET_WM_PID, its frames by the X DAMAGE extension (the server's time of
// each change), and each frame is read back as the server holds it: the settled picture is the
// one the window shows once it has changed nothing for a second, and its time is that of the
// first frame from which on the window showed only it. "offscreen" has no X server to watch, so
// there a frame is a line of Qt's own log of its render loop (QT_LOGGING_RULES), and the settled
// picture is the last frame before a second without one.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/proc_status.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a window must change nothing to count as settled, and how long a run may take.
constexpr double kQuietMs = 1000;
constexpr double kRunLimitMs = 30000;

enum class Mode { gl, software, offscreen };

const char* mode_name(Mode mode)
{
    switch (mode) {
    case Mode::gl:
        return "gl";
    case Mode::software:
        return "software";
    case Mode::offscreen:
        return "offscreen";
    }
    return "?";
}

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What one start of a program gave; -1 where it gave nothing.
struct Run {
    double mapped = -1;
    double first_frame = -1;
    double settled = -1;
    double cpu_first_second = -1;
    int frames = 0;
    double libraries = -1;
    std::string failure;
};

// An Xvfb of the bench's own, on a display number it picks itself.
class XServer {
public:
    XServer()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const std::string fd_text = std::to_string(fds[1]);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::fcntl(fds[1], F_SETFD, 0);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-nolisten", "tcp", "-screen",
                     "0", "1280x1024x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, 30000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~XServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The bench's own connection: sees every top-level window made and mapped, and the changes of
// the one it watches.
class XWatch {
public:
    explicit XWatch(const std::string& display)
    {
        dpy_ = XOpenDisplay(display.c_str());
        if (!dpy_) return;
        XSetErrorHandler(ignore_x_errors);
        int error_base = 0;
        if (!XDamageQueryExtension(dpy_, &damage_event_, &error_base)) {
            XCloseDisplay(dpy_);
            dpy_ = nullptr;
            return;
        }
        root_ = DefaultRootWindow(dpy_);
        net_wm_pid_ = XInternAtom(dpy_, "_NET_WM_PID", False);
        XSelectInput(dpy_, root_, SubstructureNotifyMask);
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        clock_window_ = XCreateWindow(dpy_, root_, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                      CWEventMask, &attributes);
        XSync(dpy_, False);
    }
    ~XWatch()
    {
        if (dpy_) XCloseDisplay(dpy_);
    }
    XWatch(const XWatch&) = delete;
    XWatch& operator=(const XWatch&) = delete;

    bool usable() const { return dpy_ != nullptr; }

    // Watches the window that `pid` maps, from `start` on, until it has changed nothing for a
    // second. `tick` runs every few milliseconds with the time since start.
    Run watch(pid_t pid, Clock::time_point start, const std::function<void(double)>& tick)
    {
        Run run;
        pid_ = pid;
        start_ = start;
        target_ = 0;
        grab_due_ = false;
        last_change_ = -1;
        run_ = &run;
        frames_.clear();
        sync_clocks();
        for (;;) {
            const double now = ms_since(start);
            tick(now);
            if (target_ && last_change_ >= 0 && now - last_change_ >= kQuietMs && now >= kQuietMs)
                break;
            if (now > kRunLimitMs) {
                run.failure = "no settled window";
                return run;
            }
            while (XPending(dpy_) > 0) {
                XEvent event;
                XNextEvent(dpy_, &event);
                handle(event, false);
            }
            if (grab_due_) {
                grab_due_ = false;
                grab();
                continue;
            }
            pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
            ::poll(&p, 1, 5);
        }
        // The settled picture, read once more; the frames that show it up to the end.
        grab();
        const auto settled = frames_.back().hash;
        std::size_t first = frames_.size() - 1;
        while (first > 0 && frames_[first - 1].hash == settled) --first;
        run.settled = frames_[first].time;
        run.frames = static_cast<int>(frames_.size()) - 1;
        return run;
    }

private:
    struct Frame {
        double time;
        std::size_t hash;
    };

    // The server's time (milliseconds) against the bench's: a property change answers with
    // the server's time of it.
    void sync_clocks()
    {
        const double before = ms_since(start_);
        XChangeProperty(dpy_, clock_window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>("t"), 1);
        XEvent event;
        XWindowEvent(dpy_, clock_window_, PropertyChangeMask, &event);
        const double after = ms_since(start_);
        server_at_sync_ = event.xproperty.time;
        local_at_sync_ = (before + after) / 2;
    }

    double local_time(Time server_time) const
    {
        const auto delta = static_cast<std::int32_t>(static_cast<std::uint32_t>(server_time) -
                                                     static_cast<std::uint32_t>(server_at_sync_));
        return local_at_sync_ + delta;
    }

    pid_t window_pid(Window window)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        pid_t pid = -1;
        if (XGetWindowProperty(dpy_, window, net_wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32 && count == 1)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }

    // `drawn`: the event came in before a picture that was read back, so that picture holds
    // its change already.
    void handle(XEvent& event, bool drawn)
    {
        if (event.type == CreateNotify) {
            // Watched from the start, before the program can draw into it.
            XDamageCreate(dpy_, event.xcreatewindow.window, XDamageReportRawRectangles);
        } else if (event.type == MapNotify) {
            if (!target_ && window_pid(event.xmap.window) == pid_) {
                target_ = event.xmap.window;
                run_->mapped = ms_since(start_);
            }
        } else if (event.type == damage_event_ + XDamageNotify) {
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            if (!target_ || damage.drawable != target_) return;
            const double time = local_time(damage.timestamp);
            if (run_->first_frame < 0) run_->first_frame = time;
            last_change_ = std::max(last_change_, time);
            if (!drawn) grab_due_ = true;
        }
    }

    void grab()
    {
        XWindowAttributes attributes{};
        XImage* image = nullptr;
        if (XGetWindowAttributes(dpy_, target_, &attributes))
            image = XGetImage(dpy_, target_, 0, 0, attributes.width, attributes.height, AllPlanes,
                              ZPixmap);
        std::size_t hash = 0;
        if (image) {
            hash = std::hash<std::string_view>{}(std::string_view(
                image->data, static_cast<std::size_t>(image->bytes_per_line) * image->height));
            XDestroyImage(image);
        }
        // What came in while the picture was read was drawn before it.
        while (XEventsQueued(dpy_, QueuedAlready) > 0) {
            XEvent event;
            XNextEvent(dpy_, &event);
            handle(event, true);
        }
        frames_.push_back({last_change_, hash});
    }

    Display* dpy_ = nullptr;
    Window root_ = 0;
    Window clock_window_ = 0;
    Atom net_wm_pid_ = None;
    int damage_event_ = 0;
    Time server_at_sync_ = 0;
    double local_at_sync_ = 0;

    pid_t pid_ = -1;
    Clock::time_point start_;
    Window target_ = 0;
    bool grab_due_ = false;
    double last_change_ = -1;
    Run* run_ = nullptr;
    std::vector<Frame> frames_;
};

// CPU time of the process so far (all its threads, those ended included), in milliseconds.
double cpu_ms(pid_t pid)
{
    const std::string stat = vx::test::proc_file(pid, "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) * 1000.0 /
        static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int shared_libraries(pid_t pid)
{
    std::istringstream maps(vx::test::proc_file(pid, "maps"));
    std::set<std::string> libraries;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        const std::string name = fs::path(path).filename().string();
        if (name.ends_with(".so") || name.find(".so.") != std::string::npos) libraries.insert(path);
    }
    return static_cast<int>(libraries.size());
}

// A program started for one run, its standard error read by the bench.
struct Started {
    pid_t pid = -1;
    int stderr_fd = -1;
    Clock::time_point start;
};

Started start_program(const fs::path& program, const std::vector<std::string>& env)
{
    Started started;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return started;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> envp;
    for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    started.start = Clock::now();
    if (::posix_spawn(&started.pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        started.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    started.stderr_fd = fds[0];
    ::fcntl(started.stderr_fd, F_SETFL, O_NONBLOCK);
    return started;
}

// Ends the program as a logout would, then for good.
void end_program(const Started& started)
{
    if (started.pid > 0) {
        ::kill(started.pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (::waitpid(started.pid, nullptr, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(started.pid, SIGKILL);
                ::waitpid(started.pid, nullptr, 0);
                break;
            }
            ::usleep(5000);
        }
    }
    if (started.stderr_fd >= 0) ::close(started.stderr_fd);
}

// The program's standard error: Qt's frame lines are counted, the rest kept for a failure.
struct ErrorOutput {
    std::string pending;
    std::string other;
    double first_frame = -1;
    double last_frame = -1;
    int frames = 0;

    void read(int fd, double now)
    {
        char chunk[4096];
        ssize_t got = 0;
        while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
            pending.append(chunk, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.find("rendered") != std::string::npos &&
                line.find("qt.scenegraph.time.renderloop") != std::string::npos) {
                if (first_frame < 0) first_frame = now;
                last_frame = now;
                ++frames;
            } else if (other.size() < 4000) {
                other += line + "\n";
            }
        }
    }
};

struct Setup {
    std::string display;
    fs::path home;
    XWatch* watch = nullptr;
};

Run run_once(const fs::path& program, Mode mode, const Setup& setup)
{
    std::vector<std::string> env = {
        "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
        "HOME=" + setup.home.string(),
        "XDG_RUNTIME_DIR=" + (setup.home / "run").string(),
        "XDG_CACHE_HOME=" + (setup.home / ".cache").string(),
        "XDG_CONFIG_HOME=" + (setup.home / ".config").string(),
        "QT_QPA_PLATFORM=" + std::string(mode == Mode::offscreen ? "offscreen" : "xcb"),
    };
    if (mode != Mode::offscreen) env.push_back("DISPLAY=" + setup.display);
    if (mode == Mode::software) env.push_back("QT_QUICK_BACKEND=software");
    if (mode == Mode::offscreen)
        env.push_back("QT_LOGGING_RULES=qt.scenegraph.time.renderloop.debug=true");

    Run run;
    ErrorOutput errors;
    const Started started = start_program(program, env);
    if (started.pid < 0) {
        run.failure = "cannot start " + program.string();
        return run;
    }
    bool gone = false;
    double cpu_first_second = -1;
    const auto tick = [&](double now) {
        if (cpu_first_second < 0 && now >= 1000) cpu_first_second = cpu_ms(started.pid);
        errors.read(started.stderr_fd, now);
        if (::waitpid(started.pid, nullptr, WNOHANG) == started.pid) gone = true;
    };
    if (mode == Mode::offscreen) {
        for (;;) {
            const double now = ms_since(started.start);
            tick(now);
            if (gone || now > kRunLimitMs) break;
            if (errors.last_frame >= 0 && now - errors.last_frame >= kQuietMs && now >= kQuietMs)
                break;
            pollfd p{started.stderr_fd, POLLIN, 0};
            ::poll(&p, 1, 5);
        }
        run.first_frame = errors.first_frame;
        run.settled = errors.last_frame;
        run.frames = errors.frames;
        if (errors.frames == 0) run.failure = "no frame";
    } else {
        run = setup.watch->watch(started.pid, started.start, tick);
    }
    run.cpu_first_second = cpu_first_second;
    if (gone) run.failure = "the program ended";
    if (run.failure.empty()) run.libraries = shared_libraries(started.pid);
    end_program(started);
    if (!run.failure.empty() && !errors.other.empty())
        run.failure += "; its standard error:\n" + errors.other;
    return run;
}

double median(std::vector<double> values)
{
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }),
                 values.end());
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The launcher with a vexillo.toml beside it (it keeps its configuration next to its executable)
// whose MAME is `mame`.
std::optional<fs::path> place_launcher(const fs::path& launcher, const fs::path& mame,
                                       const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path copy = folder / "vexillo";
    if (!fs::copy_file(launcher, copy, fs::copy_options::overwrite_existing, error))
        return std::nullopt;
    std::ofstream(folder / "vexillo.toml")
        << "[paths]\nmame_path = \"" << mame.string() << "\"\n\n[mame_options]\n";
    return copy;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: startup_bench [--runs N] [--modes gl,software,offscreen] "
                 "[--launcher PATH] [--before PATH] [--peer PATH] [--mame PATH]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 7;
    std::vector<Mode> modes = {Mode::gl, Mode::software, Mode::offscreen};
    fs::path launcher = VX_BENCH_LAUNCHER;
    fs::path peer = VX_BENCH_PEER;
    fs::path mame = VX_BENCH_MAME;
    fs::path before;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--runs") {
            runs = std::atoi(value.c_str());
        } else if (arg == "--modes") {
            modes.clear();
            std::istringstream names(value);
            for (std::string name; std::getline(names, name, ',');) {
                if (name == "gl")
                    modes.push_back(Mode::gl);
                else if (name == "software")
                    modes.push_back(Mode::software);
                else if (name == "offscreen")
                    modes.push_back(Mode::offscreen);
                else
                    return usage();
            }
        } else if (arg == "--launcher") {
            launcher = value;
        } else if (arg == "--before") {
            before = value;
        } else if (arg == "--peer") {
            peer = value;
        } else if (arg == "--mame") {
            mame = value;
        } else {
            return usage();
        }
    }
    if (runs < 1 || modes.empty()) return usage();

    char pattern[] = "/tmp/vexillo-startup-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path dir = pattern;
    Setup setup;
    setup.home = dir / "home";
    fs::create_directories(setup.home / "run");
    fs::permissions(setup.home / "run", fs::perms::owner_all);
    const auto placed =
        place_launcher(fs::absolute(launcher), fs::absolute(mame), dir / "launcher");
    if (!placed) {
        std::fprintf(stderr, "cannot copy %s\n", launcher.c_str());
        return 1;
    }

    XServer server;
    std::optional<XWatch> watch;
    if (!server.display().empty()) watch.emplace(server.display());
    if (!watch || !watch->usable()) {
        std::fprintf(stderr, "no Xvfb with the DAMAGE extension\n");
        return 1;
    }
    setup.display = server.display();
    setup.watch = &*watch;

    // The programs of one run: the launcher, the build it is compared with if any, the floor.
    struct Program {
        const char* name;
        fs::path path;
        bool is_launcher;
    };
    std::vector<Program> programs = {{"launcher", *placed, true}};
    if (!before.empty()) {
        const auto placed_before =
            place_launcher(fs::absolute(before), fs::absolute(mame), dir / "before");
        if (!placed_before) {
            std::fprintf(stderr, "cannot copy %s\n", before.c_str());
            return 1;
        }
        programs.push_back({"before", *placed_before, true});
    }
    programs.push_back({"peer", peer, false});

    std::printf("launcher %s, %sMAME %s\n", launcher.c_str(),
                before.empty() ? "" : ("before " + before.string() + ", ").c_str(), mame.c_str());
    int failures = 0;
    for (const Mode mode : modes) {
        // runs[program][i]
        std::vector<std::vector<Run>> results(programs.size());
        // One start of each first, unmeasured, so that all find their files in the page cache.
        for (const auto& program : programs) run_once(program.path, mode, setup);
        for (int i = 0; i < runs; ++i) {
            // Each run starts with another program.
            for (std::size_t k = 0; k < programs.size(); ++k) {
                const std::size_t p = (k + static_cast<std::size_t>(i)) % programs.size();
                results[p].push_back(run_once(programs[p].path, mode, setup));
            }
            for (std::size_t p = 0; p < programs.size(); ++p) {
                const Run& run = results[p].back();
                if (!run.failure.empty()) {
                    ++failures;
                    std::printf("%s %s run %d failed: %s\n", mode_name(mode), programs[p].name,
                                i + 1, run.failure.c_str());
                    continue;
                }
                std::printf(
                    "%s %s run %d: mapped %.1f ms, first frame %.1f ms, settled %.1f ms "
                    "(%d frames), CPU in the first second %.0f ms, %d libraries\n",
                    mode_name(mode), programs[p].name, i + 1, run.mapped, run.first_frame,
                    run.settled, run.frames, run.cpu_first_second, static_cast<int>(run.libraries));
            }
            std::fflush(stdout);
        }
        const auto of = [&](std::size_t p, double Run::*field) {
            std::vector<double> values;
            for (const Run& run : results[p]) values.push_back(run.*field);
            return median(values);
        };
        const std::size_t floor_index = programs.size() - 1;
        const double floor = of(floor_index, &Run::settled);
        const double floor_cpu = of(floor_index, &Run::cpu_first_second);
        std::printf(
            "mode=%s peer_mapped_ms=%.1f peer_first_frame_ms=%.1f peer_settled_ms=%.1f "
            "peer_cpu_ms=%.0f peer_libraries=%.0f\n",
            mode_name(mode), of(floor_index, &Run::mapped), of(floor_index, &Run::first_frame),
            floor, floor_cpu, of(floor_index, &Run::libraries));
        for (std::size_t p = 0; p < floor_index; ++p) {
            const double shown = of(p, &Run::settled);
            std::printf(
                "mode=%s %s_mapped_ms=%.1f %s_first_frame_ms=%.1f %s_box_list_ms=%.1f "
                "%s_cpu_ms=%.0f %s_libraries=%.0f box_list_ratio=%.2f cpu_ratio=%.2f\n",
                mode_name(mode), programs[p].name, of(p, &Run::mapped), programs[p].name,
                of(p, &Run::first_frame), programs[p].name, shown, programs[p].name,
                of(p, &Run::cpu_first_second), programs[p].name, of(p, &Run::libraries),
                shown / floor, of(p, &Run::cpu_first_second) / floor_cpu);
        }
        std::fflush(stdout);
    }
    std::error_code error;
    fs::remove_all(dir, error);
    return failures == 0 ? 0 : 1;
}
