// Pushes MAME-like output through a real pipe, the runner's reading and the console into the
// real window, offscreen, and measures how fast it goes and how long the event loop is held up.
//   console_bench [MEGABYTES]   (default 64; VX_BENCH_STALLS=1 also lists the gaps above 20 ms)
// The last line: mb_per_s=<MB/s from the first byte written until the console holds the last>
// longest_stall_ms=<longest gap between two turns of the event loop, until the view shows the
// whole console> equal=<1 when the console text is what applying each byte in turn, with the
// cap before each, gives>. The line before it says how long after the last byte the view took
// to show the whole console, and whether it then shows exactly that.

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextDocument>
#include <QTimer>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "launch/console_text.h"
#include "app/mame_process.h"
#include "app/launcher.h"
#include "platform/fd.h"
#include "support/byte_wise_console.h"

Q_IMPORT_QML_PLUGIN(VexilloPlugin)

namespace {

// Lines of 80 characters as a verbose MAME writes them: mostly plain, some ending in CR LF,
// some with bytes above 127.
std::string mame_like_output(std::size_t bytes)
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
        row.resize(78, '.');
        row += line % 5 == 0 ? "\r\n" : "x\n";
        out += row;
    }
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

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 64.0;
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);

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
    {
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    const std::string output = mame_like_output(static_cast<std::size_t>(megabytes * 1e6));
    int fds[2];
    if (::pipe(fds) != 0)
        return 1;

    // The longest time between two turns of the event loop, from a timer that asks for a turn
    // every millisecond.
    QElapsedTimer clock;
    qint64 last_turn = -1;
    qint64 longest_stall = 0;
    // VX_BENCH_STALLS=1 lists every gap above 20 ms on standard error.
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

    std::atomic<qint64> ended_at{0};
    bool shown = false;
    clock.start();
    turns.start(1);
    std::thread writer([&] {
        // In the pieces a program's buffered standard output writes.
        constexpr std::size_t piece = 4096;
        for (std::size_t at = 0; at < output.size(); at += piece)
            (void)vx::write_all(fds[1], output.data() + at, std::min(piece, output.size() - at));
        ::close(fds[1]);
    });
    std::thread reader([&] {
        vx::read_mame_stream(fds[0], vx::ConsoleStream::output, *launcher);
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

    // The view shows the end at once and takes the older lines in over the next turns. What it
    // should show in the end is worked out on a thread of its own, so as not to hold up the loop.
    std::atomic<bool> worked_out{false};
    QString whole_text;
    int whole_length = -1;
    std::thread expect([&, text = window->console_text()] {
        QTextDocument whole;
        whole.setPlainText(text);
        whole_text = whole.toPlainText();
        whole_length = whole.characterCount() - 1;
        worked_out = true;
    });
    auto* view = window->window()->findChild<QQuickItem*>("consoleView");
    while (view && (!worked_out || view->property("length").toInt() != whole_length)
           && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    expect.join();
    const qint64 view_done_at = clock.nsecsElapsed();
    turns.stop();
    const bool view_equal = view && view->property("text").toString() == whole_text;

    const double seconds = static_cast<double>(ended_at.load()) / 1e9;
    const bool equal = window->console_text() == byte_wise_console(output);
    std::printf("bytes=%zu seconds=%.3f console_lines=%lld view_whole_after_ms=%.0f view_equal=%d\n",
                output.size(), seconds, static_cast<long long>(window->console_text().count(u'\n')),
                static_cast<double>(view_done_at - ended_at.load()) / 1e6, view_equal ? 1 : 0);
    std::printf("mb_per_s=%.1f longest_stall_ms=%.1f equal=%d\n",
                static_cast<double>(output.size()) / 1e6 / seconds,
                static_cast<double>(longest_stall) / 1e6, equal ? 1 : 0);
    launcher->shut_down();
    return 0;
}
