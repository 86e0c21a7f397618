// Pushes MAME-like output through a real pipe, the runner's reading and the console into the
// real window, offscreen, and measures how fast it goes, how long the event loop is held up, how
// soon a click on the stop button is handled, and the memory it takes.
//   console_bench [SHAPE [MEGABYTES]]
// SHAPE is lf, crlf, cr (80-character lines ending so), line (one line of that many megabytes)
// or starved (lf lines while the UI thread is kept busy nine tenths of the time in long stretches, as on a loaded
// machine, so that the window falls behind); without it, each shape in turn, each in a process
// of its own. MEGABYTES defaults to 64 for lines and 4 for the one line. VX_BENCH_STALLS=1 also
// lists the gaps above 20 ms; VX_BENCH_UNBOUNDED=1 reads without the bound on the output that
// waits for the UI thread, as the launcher did before it had one. Each shape prints one line
// (see bench/README.md).

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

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

// Lines of 80 characters as a verbose MAME writes them, ended by `line_end`; every eleventh
// with bytes above 127.
std::string mame_like_lines(std::size_t bytes, const char* line_end)
{
    std::string out;
    out.reserve(bytes + 100);
    for (unsigned line = 0; out.size() < bytes; ++line) {
        char text[128];
        std::snprintf(text, sizeof text, "[%08u] maincpu: pc=%08x sr=%04x mem[%06x]=%08x irq=%u ",
                      line, line * 2654435761u, line & 0xffff, (line * 40503u) & 0xffffff,
                      line ^ 0x5bd1e995u, line % 7);
        std::string row(text);
        if (line % 11 == 0)
            row += "caf\xe9 \xb0" "C ";
        row.resize(80 - std::strlen(line_end), '.');
        row += line_end;
        out += row;
    }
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
// carriage returns and line feeds, each byte its Latin-1 character, the last 9000 pieces of
// the console kept before each.
QString byte_wise_console(const std::string& bytes)
{
    std::u16string passed;
    unsigned char previous = 0;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool ends = b == '\r' || b == '\n';
        const bool drop = ends && (previous == '\r' || previous == '\n') && b != previous;
        previous = b;
        if (!drop)
            passed += static_cast<char16_t>(b);
    }
    vx::test::ByteWiseConsole<std::u16string> console;
    console.output(passed);
    const std::u16string text = console.text();
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}


void spin(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A click on the stop button, from any thread: it waits for the event loop as a click of the
// user's does.
void post_click(vx::Launcher& launcher, QQuickWindow* window, QPoint at)
{
    launcher.post([window, at](vx::Launcher&) { QTest::mouseClick(window, Qt::LeftButton, {}, at); });
}

int run_shape(const std::string& shape, double megabytes, char* argv0)
{
    if (megabytes <= 0)
        megabytes = shape == "line" ? 4.0 : 64.0;
    const auto bytes = static_cast<std::size_t>(megabytes * 1e6);
    std::string output;
    if (shape == "lf")
        output = mame_like_lines(bytes, "\n");
    else if (shape == "crlf")
        output = mame_like_lines(bytes, "\r\n");
    else if (shape == "cr")
        output = mame_like_lines(bytes, "\r");
    else if (shape == "line")
        output = one_line(bytes);
    else if (shape == "starved")
        output = mame_like_lines(bytes, "\n");
    else {
        std::fprintf(stderr, "unknown shape %s (lf, crlf, cr, line, starved)\n", shape.c_str());
        return 2;
    }

    int qt_argc = 1;
    char* qt_argv[] = {argv0, nullptr};
    QGuiApplication app(qt_argc, qt_argv);
    auto made = vx::Launcher::make(vx::LauncherServices{});
    if (auto* error = std::get_if<vx::UiError>(&made)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return 1;
    }
    auto launcher = std::get<std::shared_ptr<vx::Launcher>>(made);
    vx::MainWindow* window = &launcher->window();
    window->window()->show();
    window->set_mame_running(true);
    // The window's first frames are not the console's doing.
    spin(500);
    const double idle_rss = vx::test::status_mb("VmRSS");

    QElapsedTimer clock;
    // The stop button's clicks, from the click's posting until its handler runs.
    auto* stop_button = window->window()->findChild<QQuickItem*>("stopButton");
    const QPoint stop_at = stop_button ? stop_button->mapToScene(QPointF(12, 12)).toPoint() : QPoint();
    std::atomic<qint64> click_posted{0};
    qint64 longest_stop = 0;
    int stops = 0;
    window->set_stop_mame_clicked_handler([&] {
        longest_stop = std::max(longest_stop, clock.nsecsElapsed() - click_posted.load());
        ++stops;
    });

    int fds[2];
    if (::pipe(fds) != 0)
        return 1;

    // The longest time between two turns of the event loop, from a timer that asks for a turn
    // every millisecond.
    qint64 last_turn = -1;
    qint64 longest_stall = 0;
    const bool stalls_shown = qEnvironmentVariableIntValue("VX_BENCH_STALLS") != 0;
    QTimer turns;
    turns.setTimerType(Qt::PreciseTimer);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last_turn >= 0)
            longest_stall = std::max(longest_stall, now - last_turn);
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

    std::atomic<qint64> ended_at{0};
    bool shown = false;
    clock.start();
    turns.start(1);
    if (shape == "starved")
        starve.start(50);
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
        // Past the console's own closure, which the last text posted.
        launcher->post([&](vx::Launcher& l) {
            l.post([&](vx::Launcher&) {
                ended_at = clock.nsecsElapsed();
                shown = true;
            });
        });
    });
    while (!shown)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    writer.join();
    reader.join();
    starve.stop();
    // The peak of the flood itself, before the bench works out what the view should show.
    const double flood_peak_rss = vx::test::status_mb("VmHWM");
    // A second click while the view takes in the rest of the console.
    click_posted = clock.nsecsElapsed();
    post_click(*launcher, window->window(), stop_at);

    // What the view should show in the end is worked out on a thread of its own, so as not to
    // hold up the loop.
    std::atomic<bool> worked_out{false};
    QString whole_text;
    std::thread expect([&, text = window->console_text()] {
        whole_text = vx::test::shown_in_console_view(text);
        worked_out = true;
    });
    QQuickItem* view = window->console().view();
    const auto view_text = [&] { return view ? view->property("text").toString() : QString(); };
    // The length, not the text: taking the view's whole text on each turn would be the bench's
    // own stall.
    const auto view_length = [&] { return view ? view->property("length").toInt() : 0; };
    while (view && (!worked_out || view_length() != whole_text.size()) && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    expect.join();
    const qint64 view_done_at = clock.nsecsElapsed();
    turns.stop();
    const bool view_equal = view_text() == whole_text;
    // Idle for a while, as a window that MAME has stopped writing to.
    spin(1000);
    const double after_rss = vx::test::status_mb("VmRSS");

    const double seconds = static_cast<double>(ended_at.load()) / 1e9;
    const bool equal = window->console_text() == byte_wise_console(output);
    std::printf("shape=%s bytes=%zu mb_per_s=%.1f longest_stall_ms=%.1f stop_ms=%.1f stops=%d "
                "view_whole_after_ms=%.0f idle_rss_mb=%.1f after_rss_mb=%.1f flood_peak_rss_mb=%.1f "
                "peak_rss_mb=%.1f equal=%d view_equal=%d\n",
                shape.c_str(), output.size(), static_cast<double>(output.size()) / 1e6 / seconds,
                static_cast<double>(longest_stall) / 1e6, static_cast<double>(longest_stop) / 1e6, stops,
                static_cast<double>(view_done_at - ended_at.load()) / 1e6, idle_rss, after_rss,
                flood_peak_rss, vx::test::status_mb("VmHWM"), equal ? 1 : 0, view_equal ? 1 : 0);
    std::fflush(stdout);
    launcher->shut_down();
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    if (argc > 1)
        return run_shape(argv[1], argc > 2 ? std::atof(argv[2]) : 0.0, argv[0]);

    // Each shape in a process of its own, so that each has its own peak memory.
    int result = 0;
    for (const char* shape : {"lf", "crlf", "cr", "line", "starved"}) {
        char* child_argv[] = {argv[0], const_cast<char*>(shape), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, child_argv, environ) != 0
            || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            result = 1;
    }
    return result;
}
