// Pushes MAME-like output through a real pipe, the runner's reading and the console into the
// real window, offscreen, and measures how fast it goes, how long the event loop is held up, how
// soon a click on the stop button is handled, and the memory it takes.
//   console_bench [SHAPE [MEGABYTES]]
// SHAPE is lf, crlf, cr (80-character lines ending so), line (one line of that many megabytes),
// unended (the same, 64 MB unless told), nul (NUL bytes, 64 MB unless told) or starved (lf lines
// while the UI thread is kept busy nine tenths of the time in long stretches, as on a loaded
// machine, so that the window falls behind); without it, each shape in turn, each in a process
// of its own. MEGABYTES defaults to 64 for lines and 4 for the one line. VX_BENCH_STALLS=1 also
// lists the gaps above 20 ms; VX_BENCH_UNBOUNDED=1 reads without the bound on the output that
// waits for the UI thread, as the launcher did before it had one. Each shape prints one line
// (see bench/README.md).
//   console_bench steady LINES_PER_S [SECONDS]
// MAME writing LINES_PER_S lines a second for SECONDS (10) from a process of its own, a line a
// write, into the window; prints the launcher's CPU per second of output and how far it fell
// behind. Drawn as the platform draws: QT_QUICK_BACKEND set but empty draws with OpenGL.
//   console_bench xterm LINES_PER_S [SECONDS]
// The same writer in an xterm on the same X server, and xterm's CPU.

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "launch/console_text.h"
#include "app/mame_process.h"
#include "app/launcher.h"
#include "platform/fd.h"
#include "support/byte_wise_console.h"
#include "support/console_view_text.h"
#include "support/proc_status.h"

extern char** environ;

Q_IMPORT_QML_PLUGIN(VexilloPlugin)

namespace {

// Line `line` of 80 characters as a verbose MAME writes it, ended by `line_end`; every eleventh
// with bytes above 127.
std::string mame_like_line(unsigned line, const char* line_end)
{
    char text[128];
    std::snprintf(text, sizeof text, "[%08u] maincpu: pc=%08x sr=%04x mem[%06x]=%08x irq=%u ", line,
                  line * 2654435761u, line & 0xffff, (line * 40503u) & 0xffffff, line ^ 0x5bd1e995u,
                  line % 7);
    std::string row(text);
    if (line % 11 == 0)
        row +=
            "caf\xe9 \xb0"
            "C ";
    row.resize(80 - std::strlen(line_end), '.');
    return row + line_end;
}

// Such lines, `bytes` of them in all.
std::string mame_like_lines(std::size_t bytes, const char* line_end)
{
    std::string out;
    out.reserve(bytes + 100);
    for (unsigned line = 0; out.size() < bytes; ++line) out += mame_like_line(line, line_end);
    out.resize(bytes);
    return out;
}

// One line without a line end: words and numbers, as a program that never ends its line writes.
std::string one_line(std::size_t bytes)
{
    std::string out;
    out.reserve(bytes + 32);
    for (unsigned i = 0; out.size() < bytes; ++i)
        out += std::to_string(i * 2654435761u) + (i % 9 == 0 ? "\xb0 " : " ");
    out.resize(bytes);
    return out;
}

// The console as each byte would leave it, one at a time: the output stream's rule for
// carriage returns and line feeds, each byte its Latin-1 character, the console's caps (9000
// pieces, the bound in bytes) applied before each.
QString byte_wise_console(const std::string& bytes)
{
    vx::test::ByteWiseConsole<std::u16string> console;
    unsigned char previous = 0;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool ends = b == '\r' || b == '\n';
        const bool drop = ends && (previous == '\r' || previous == '\n') && b != previous;
        previous = b;
        if (!drop) console.output(std::u16string(1, static_cast<char16_t>(b)));
    }
    const std::u16string text = console.text();
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Runs the event loop for a while, sleeping between events as the launcher's loop does.
void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// One turn of the event loop, after waiting for an event if none is there (processEvents with a
// time never waits, and a loop of it would be the bench's own CPU).
void turn()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The launcher's window, shown, with MAME as running; null when it cannot be made.
std::shared_ptr<vx::Launcher> shown_launcher()
{
    auto made = vx::Launcher::make(vx::LauncherServices{});
    if (auto* error = std::get_if<vx::UiError>(&made)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return nullptr;
    }
    auto launcher = std::get<std::shared_ptr<vx::Launcher>>(made);
    launcher->window().window()->show();
    launcher->window().set_mame_running(true);
    return launcher;
}

// A click on the stop button, from any thread: it waits for the event loop as a click of the
// user's does.
void post_click(vx::Launcher& launcher, QQuickWindow* window, QPoint at)
{
    launcher.post(
        [window, at](vx::Launcher&) { QTest::mouseClick(window, Qt::LeftButton, {}, at); });
}

qint64 monotonic_ns()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void sleep_until_ns(qint64 at)
{
    const timespec until{static_cast<time_t>(at / 1000000000), static_cast<long>(at % 1000000000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// The writer of the steady shapes, a process of its own as MAME is: from `start` (monotonic
// nanoseconds) on, `rate` lines a second for `seconds`, each line one write as a program that
// flushes its lines writes it, the lines that are due written every millisecond.
int write_lines(double rate, double seconds, qint64 start)
{
    const auto total = static_cast<unsigned>(rate * seconds);
    sleep_until_ns(start);
    unsigned written = 0;
    for (qint64 tick = start; written < total; tick += 1000000) {
        const auto due = std::min<unsigned>(
            total, static_cast<unsigned>(static_cast<double>(tick - start) / 1e9 * rate) + 1);
        for (; written < due; ++written) {
            const std::string line = mame_like_line(written, "\n");
            if (!vx::write_all(1, line.data(), line.size())) return 1;
        }
        sleep_until_ns(tick + 1000000);
    }
    return 0;
}

std::string own_executable()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// CPU seconds of a thread or process from its stat file (utime and stime).
double stat_cpu_seconds(const std::string& stat)
{
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : stat.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
    if (fields.size() < 13) return 0;
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) /
        static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// This process's CPU seconds by kind of thread: the UI thread, Qt Quick's render thread, the
// OpenGL driver's threads, the reader of MAME's output and the rest.
std::map<std::string, double> cpu_by_thread()
{
    std::map<std::string, double> cpu;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string tid = task.path().filename().string();
        const std::string stat = vx::test::proc_file(::getpid(), ("task/" + tid + "/stat").c_str());
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        const std::string kind = tid == std::to_string(::getpid()) ? "ui"
            : name == "QSGRenderThread"                            ? "render"
            : name.starts_with("llvmpipe")                         ? "gl"
            : name == "mame_runner"                                ? "reader"
                                                                   : "other";
        cpu[kind] += stat_cpu_seconds(stat);
    }
    return cpu;
}

double process_cpu_seconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The number of the last whole steady line in `text`; -1 without one.
long last_line_number(QStringView text)
{
    const qsizetype end = text.lastIndexOf(u'\n');
    if (end < 0) return -1;
    const qsizetype start = text.lastIndexOf(u'\n', end - 1) + 1;
    if (text.size() < start + 10 || text[start] != u'[') return -1;
    return text.mid(start + 1, 8).toLong();
}

pid_t spawn_writer(const std::vector<std::string>& arguments, int stdout_fd)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// MAME writing `rate` lines a second into the shown window for `seconds`.
int run_steady(double rate, double seconds)
{
    if (rate <= 0) rate = 1000;
    if (seconds <= 0) seconds = 10;
    const auto launcher = shown_launcher();
    if (!launcher) return 1;
    vx::MainWindow* window = &launcher->window();
    spin(1000);

    std::atomic<long> frames{0};
    QObject::connect(
        window->window(), &QQuickWindow::frameSwapped, window->window(), [&] { ++frames; },
        Qt::DirectConnection);
    QQuickItem* view = window->console().view();
    long edits = 0;
    if (auto* handle = view ? view->property("textDocument").value<QQuickTextDocument*>() : nullptr)
        QObject::connect(handle->textDocument(), &QTextDocument::contentsChange, [&] { ++edits; });
    // A flush sets the scroll trigger twice.
    long trigger_changes = 0;
    QObject::connect(&window->console(), &vx::ConsoleModel::scroll_triggerChanged,
                     [&] { ++trigger_changes; });

    int fds[2];
    if (::pipe(fds) != 0) return 1;
    const qint64 start = monotonic_ns() + 200000000;
    const pid_t writer = spawn_writer({own_executable(), "write-lines", std::to_string(rate),
                                       std::to_string(seconds), std::to_string(start)},
                                      fds[1]);
    ::close(fds[1]);
    if (writer < 0) return 1;
    vx::MAMEOutput gate;
    // The reader stays until its CPU time has been read.
    std::atomic<bool> counted{false};
    std::thread reader([&] {
        ::pthread_setname_np(::pthread_self(), "mame_runner");
        vx::read_mame_stream(fds[0], vx::ConsoleStream::output, *launcher, &gate);
        ::close(fds[0]);
        while (!counted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });

    const auto total = static_cast<long>(rate * seconds);
    sleep_until_ns(start);
    const double cpu_before = process_cpu_seconds();
    const auto threads_before = cpu_by_thread();
    const long frames_before = frames;
    const long edits_before = edits;
    const long triggers_before = trigger_changes;
    // How far the console is behind the writer's schedule, every 100 ms.
    double most_behind_ms = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        const double due = std::min<double>(
            static_cast<double>(total), static_cast<double>(monotonic_ns() - start) / 1e9 * rate);
        const long shown = last_line_number(window->console().text_view()) + 1;
        most_behind_ms =
            std::max(most_behind_ms, (due - static_cast<double>(shown)) / rate * 1000.0);
    });
    sample.start(100);
    qint64 done_at = 0;
    while (monotonic_ns() < start + static_cast<qint64>(seconds * 120e9)) {
        turn();
        if (last_line_number(window->console().text_view()) == total - 1) {
            done_at = monotonic_ns();
            break;
        }
    }
    sample.stop();
    const qint64 end = std::max(done_at, start + static_cast<qint64>(seconds * 1e9));
    // What the window does while the writer still writes, not the idle time after it ends.
    if (const qint64 left = end - monotonic_ns(); left > 0) spin(static_cast<int>(left / 1000000));
    const double cpu = process_cpu_seconds() - cpu_before;
    auto threads = cpu_by_thread();
    counted = true;
    const long frames_made = frames - frames_before;
    const long edits_made = edits - edits_before;
    const long flushes_made = (trigger_changes - triggers_before) / 2;
    for (auto& [kind, value] : threads)
        value -= threads_before.count(kind) ? threads_before.at(kind) : 0.0;
    int status = 0;
    ::waitpid(writer, &status, 0);
    reader.join();
    spin(200);

    std::string output;
    for (long line = 0; line < total; ++line)
        output += mame_like_line(static_cast<unsigned>(line), "\n");
    const QString expected = byte_wise_console(output);
    const bool equal = window->console_text() == expected;
    const bool view_ends = view &&
        view->property("text").toString().endsWith(vx::test::shown_in_console_view(
            expected.sliced(expected.lastIndexOf(u'\n', expected.size() - 2) + 1)));
    const double span = static_cast<double>(end - start) / 1e9;
    const auto share = [&](const char* kind) {
        return threads.count(kind) ? threads.at(kind) / span * 100.0 : 0.0;
    };
    std::printf(
        "shape=steady lines_per_s=%.0f seconds=%.0f cpu_percent=%.1f ui=%.1f render=%.1f gl=%.1f "
        "reader=%.1f other=%.1f frames_per_s=%.1f flushes_per_s=%.1f edits_per_s=%.1f "
        "most_behind_ms=%.0f "
        "behind_at_end_ms=%.0f equal=%d view_ends=%d\n",
        rate, seconds, cpu / span * 100.0, share("ui"), share("render"), share("gl"),
        share("reader"), share("other"), static_cast<double>(frames_made) / span,
        static_cast<double>(flushes_made) / span, static_cast<double>(edits_made) / span,
        most_behind_ms,
        done_at ? static_cast<double>(done_at - (start + static_cast<qint64>(seconds * 1e9))) / 1e6
                : -1.0,
        equal ? 1 : 0, view_ends ? 1 : 0);
    std::fflush(stdout);
    launcher->shut_down();
    return 0;
}

// The same writer in an xterm on the same X server (DISPLAY), a window of about the launcher's
// size in xterm's default font: xterm's own CPU while the lines come.
int run_xterm(double rate, double seconds)
{
    if (rate <= 0) rate = 1000;
    if (seconds <= 0) seconds = 10;
    const qint64 start = monotonic_ns() + 1500000000;
    const pid_t xterm = spawn_writer(
        {"xterm", "-geometry", "133x46", "-hold", "-e", own_executable(), "write-lines",
         std::to_string(rate), std::to_string(seconds), std::to_string(start)},
        -1);
    if (xterm < 0) {
        std::fprintf(stderr, "xterm did not start\n");
        return 1;
    }
    sleep_until_ns(start);
    const double before = stat_cpu_seconds(vx::test::proc_file(xterm, "stat"));
    const qint64 end = start + static_cast<qint64>(seconds * 1e9);
    sleep_until_ns(end + 300000000);
    const double cpu = stat_cpu_seconds(vx::test::proc_file(xterm, "stat")) - before;
    ::kill(xterm, SIGTERM);
    int status = 0;
    ::waitpid(xterm, &status, 0);
    std::printf("shape=xterm lines_per_s=%.0f seconds=%.0f cpu_percent=%.1f\n", rate, seconds,
                cpu / (static_cast<double>(end + 300000000 - start) / 1e9) * 100.0);
    std::fflush(stdout);
    return 0;
}

int run_shape(const std::string& shape, double megabytes)
{
    if (megabytes <= 0) megabytes = shape == "line" ? 4.0 : 64.0;
    const auto bytes = static_cast<std::size_t>(megabytes * 1e6);
    std::string output;
    if (shape == "lf")
        output = mame_like_lines(bytes, "\n");
    else if (shape == "crlf")
        output = mame_like_lines(bytes, "\r\n");
    else if (shape == "cr")
        output = mame_like_lines(bytes, "\r");
    else if (shape == "line" || shape == "unended")
        output = one_line(bytes);
    else if (shape == "nul")
        output.assign(bytes, '\0');
    else if (shape == "starved")
        output = mame_like_lines(bytes, "\n");
    else {
        std::fprintf(
            stderr, "unknown shape %s (lf, crlf, cr, line, unended, nul, starved, steady, xterm)\n",
            shape.c_str());
        return 2;
    }

    const auto launcher = shown_launcher();
    if (!launcher) return 1;
    vx::MainWindow* window = &launcher->window();
    // The window's first frames are not the console's doing.
    spin(500);
    const double idle_rss = vx::test::status_mb("VmRSS");

    QElapsedTimer clock;
    // The stop button's clicks, from the click's posting until its handler runs.
    auto* stop_button = window->window()->findChild<QQuickItem*>("stopButton");
    const QPoint stop_at =
        stop_button ? stop_button->mapToScene(QPointF(12, 12)).toPoint() : QPoint();
    std::atomic<qint64> click_posted{0};
    qint64 longest_stop = 0;
    int stops = 0;
    window->set_stop_mame_clicked_handler([&] {
        longest_stop = std::max(longest_stop, clock.nsecsElapsed() - click_posted.load());
        ++stops;
    });

    int fds[2];
    if (::pipe(fds) != 0) return 1;

    // The longest time between two turns of the event loop, from a timer that asks for a turn
    // every millisecond.
    qint64 last_turn = -1;
    qint64 longest_stall = 0;
    const bool stalls_shown = qEnvironmentVariableIntValue("VX_BENCH_STALLS") != 0;
    QTimer turns;
    turns.setTimerType(Qt::PreciseTimer);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last_turn >= 0) longest_stall = std::max(longest_stall, now - last_turn);
        if (last_turn >= 0 && now - last_turn > 20000000 && stalls_shown)
            std::fprintf(stderr, "stall %.1f ms at %.3f s\n", (now - last_turn) / 1e6, now / 1e9);
        last_turn = now;
    });

    // The starved shape: the UI thread busy 450 ms of every 500, as a loaded machine leaves it.
    QTimer starve;
    QObject::connect(&starve, &QTimer::timeout, [] {
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < 450) {
        }
    });
    // The reading as the runner does it, with the bound on what waits for the UI thread.
    vx::MAMEOutput gate(qEnvironmentVariableIntValue("VX_BENCH_UNBOUNDED") != 0
                            ? std::numeric_limits<std::size_t>::max()
                            : vx::MAMEOutput::default_bound);

    std::atomic<bool> read_all{false};
    const double cpu_before = process_cpu_seconds();
    clock.start();
    turns.start(1);
    if (shape == "starved") starve.start(50);
    std::thread writer([&] {
        // In the pieces a program's buffered standard output writes; a click on the stop button
        // half way.
        constexpr std::size_t piece = 4096;
        for (std::size_t at = 0; at < output.size(); at += piece) {
            (void)vx::write_all(fds[1], output.data() + at, std::min(piece, output.size() - at));
            if (at < output.size() / 2 && at + piece >= output.size() / 2) {
                click_posted = clock.nsecsElapsed();
                post_click(*launcher, window->window(), stop_at);
            }
        }
        ::close(fds[1]);
    });
    std::thread reader([&] {
        vx::read_mame_stream(fds[0], vx::ConsoleStream::output, *launcher, &gate);
        ::close(fds[0]);
        // Past the last text's closure.
        launcher->post([&](vx::Launcher&) { read_all = true; });
    });
    vx::ConsoleModel& console = window->console();
    // Until the console holds the last byte: the window applies what it has gathered at a frame.
    while (!read_all || console.has_gathered()) turn();
    const qint64 ended_at = clock.nsecsElapsed();
    writer.join();
    reader.join();
    starve.stop();
    // The peak of the flood itself, before the bench works out what the view should show.
    const double flood_peak_rss = vx::test::status_mb("VmHWM");
    // A second click while the view takes in the rest of the console.
    click_posted = clock.nsecsElapsed();
    post_click(*launcher, window->window(), stop_at);

    // Until the view takes nothing more in by itself: the whole console, or, of a line longer
    // than a step that it shows the end of, the parts that a visible height takes.
    while (console.view_stepping() && clock.elapsed() < 600000) turn();
    const qint64 view_done_at = clock.nsecsElapsed();
    const double cpu_seconds = process_cpu_seconds() - cpu_before;
    turns.stop();
    QQuickItem* view = console.view();
    const QString text = console.text();
    const bool view_equal = view &&
        view->property("text").toString() ==
            vx::test::shown_in_console_view(text.sliced(console.view_from()));
    const bool view_whole = console.view_from() == 0;
    // Idle for a while, as a window that MAME has stopped writing to.
    spin(1000);
    const double after_rss = vx::test::status_mb("VmRSS");

    const double seconds = static_cast<double>(ended_at) / 1e9;
    const bool equal = text == byte_wise_console(output);
    std::printf(
        "shape=%s bytes=%zu mb_per_s=%.1f cpu_s=%.2f longest_stall_ms=%.1f stop_ms=%.1f stops=%d "
        "view_settled_after_ms=%.0f view_whole=%d idle_rss_mb=%.1f after_rss_mb=%.1f "
        "flood_peak_rss_mb=%.1f peak_rss_mb=%.1f equal=%d view_equal=%d\n",
        shape.c_str(), output.size(), static_cast<double>(output.size()) / 1e6 / seconds,
        cpu_seconds, static_cast<double>(longest_stall) / 1e6,
        static_cast<double>(longest_stop) / 1e6, stops,
        static_cast<double>(view_done_at - ended_at) / 1e6, view_whole ? 1 : 0, idle_rss, after_rss,
        flood_peak_rss, vx::test::status_mb("VmHWM"), equal ? 1 : 0, view_equal ? 1 : 0);
    std::fflush(stdout);
    launcher->shut_down();
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const double first = argc > 2 ? std::atof(argv[2]) : 0.0;
    const double second = argc > 3 ? std::atof(argv[3]) : 0.0;
    if (mode == "write-lines" && argc > 4) return write_lines(first, second, std::atoll(argv[4]));
    if (mode == "xterm") return run_xterm(first, second);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Set but empty: drawn as on a user's desktop, with OpenGL on a thread of its own.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    if (argc > 1) {
        int qt_argc = 1;
        QGuiApplication app(qt_argc, argv);
        return mode == "steady" ? run_steady(first, second) : run_shape(mode, first);
    }

    // Each shape in a process of its own, so that each has its own peak memory.
    int result = 0;
    for (const char* shape : {"lf", "crlf", "cr", "line", "unended", "nul", "starved"}) {
        char* child_argv[] = {argv[0], const_cast<char*>(shape), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, child_argv, environ) != 0 ||
            ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            result = 1;
    }
    return result;
}
