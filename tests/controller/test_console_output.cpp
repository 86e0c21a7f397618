// The console's updates as the window sees them: kinds and their flags, empty texts, the order of
// the changes, and output gathered over turns of the event loop giving what each update applied
// in turn gives.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QObject>
#include <QQuickWindow>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <thread>

#include "controller/support/controller_support.h"
#include "app/console_output.h"
#include "app/launcher.h"
#include "app/mame_process.h"
#include "platform/fd.h"
#include "support/byte_wise_console.h"

namespace vx {
namespace {

using test::drain_events;
using test::wait_until;

// The window's console changes, in order: "trigger", "force" and "text".
class ChangeRecorder {
public:
    explicit ChangeRecorder(MainWindow& window)
    {
        connections_ = {
            QObject::connect(&window, &MainWindow::console_scroll_triggerChanged,
                             [this] { changes.push_back("trigger"); }),
            QObject::connect(&window, &MainWindow::console_force_scrollChanged,
                             [this] { changes.push_back("force"); }),
            QObject::connect(&window, &MainWindow::console_textChanged,
                             [this] { changes.push_back("text"); }),
        };
    }
    ~ChangeRecorder()
    {
        for (auto& c : connections_) QObject::disconnect(c);
    }
    std::vector<std::string> changes;

private:
    std::vector<QMetaObject::Connection> connections_;
};

using Changes = std::vector<std::string>;

TEST(ConsoleOutput, KindsAndTheirEffects)
{
    test::TestLauncher app;
    ASSERT_TRUE(app.launcher);
    Launcher& launcher = *app.launcher;
    MainWindow* window = app.window;
    // MAME is not running, so no scroll check clears the flag behind the test's back.
    ChangeRecorder recorder(*window);

    add_console_text(launcher, "", ConsoleKind::notice);
    add_console_text(launcher, "", ConsoleKind::output, ConsoleUnit::characters);
    drain_events();
    EXPECT_TRUE(recorder.changes.empty()) << "an empty text posts nothing";
    EXPECT_EQ(window->console_scroll_trigger(), 0);
    EXPECT_FALSE(window->console_force_scroll());

    add_console_text(launcher, "out\n", ConsoleKind::output, ConsoleUnit::characters);
    drain_events();
    EXPECT_EQ(recorder.changes, (Changes{"trigger", "text", "trigger"}));
    EXPECT_FALSE(window->console_force_scroll());
    EXPECT_EQ(window->console_text_utf8(), "out\n");

    recorder.changes.clear();
    add_console_text(launcher, "message\n", ConsoleKind::notice);
    drain_events();
    EXPECT_EQ(recorder.changes, (Changes{"force", "trigger", "text", "trigger"}));
    EXPECT_TRUE(window->console_force_scroll());

    // Output leaves a set flag as it is.
    add_console_text(launcher, "more", ConsoleKind::output, ConsoleUnit::characters);
    drain_events();
    EXPECT_TRUE(window->console_force_scroll());
    EXPECT_EQ(window->console_text_utf8(), "out\nmessage\nmore");
}

TEST(ConsoleOutput, GatheredTextIsAppliedBeforeTheConsoleIsSet)
{
    test::TestLauncher app;
    ASSERT_TRUE(app.launcher);
    Launcher& launcher = *app.launcher;
    MainWindow* window = app.window;
    window->set_console_text_utf8("old\n");
    // Arrived on the UI thread, not yet applied: it counts as before the emptying.
    append_console_text(launcher, QStringLiteral("gathered "), ConsoleKind::output,
                        ConsoleUnit::characters);
    append_console_text(launcher, QStringLiteral("notice\n"), ConsoleKind::notice,
                        ConsoleUnit::message);
    EXPECT_EQ(window->console_text_utf8(), "old\n");
    ChangeRecorder recorder(*window);
    replace_console_text(launcher, QString());
    EXPECT_EQ(recorder.changes, (Changes{"force", "trigger", "text", "trigger", "text"}));
    EXPECT_EQ(window->console_text_utf8(), "");
    // Its closure, still queued, finds nothing left to apply.
    drain_events();
    EXPECT_EQ(window->console_text_utf8(), "");
}

TEST(ConsoleOutput, OutputFromAWorkerEndsAsEachUpdateInTurnLeavesIt)
{
    test::TestLauncher app;
    ASSERT_TRUE(app.launcher);
    Launcher& launcher = *app.launcher;
    MainWindow* window = app.window;
    struct Update {
        std::string text;
        ConsoleKind kind;
        ConsoleUnit unit;
    };
    std::mt19937 rng(42);
    const std::string alphabet = "ab\n\n\r \xc3\xa9";
    std::vector<Update> updates;
    test::ByteWiseConsole<QString> reference;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const int length = std::uniform_int_distribution<int>(0, i % 97 == 0 ? 30000 : 200)(rng);
        while (static_cast<int>(text.size()) < length) {
            const std::size_t pick = std::uniform_int_distribution<std::size_t>(0, 6)(rng);
            text += pick == 6 ? alphabet.substr(6, 2) : alphabet.substr(pick, 1);
        }
        const bool message = i % 7 == 0;
        updates.push_back({text, message ? ConsoleKind::notice : ConsoleKind::output,
                           message ? ConsoleUnit::message : ConsoleUnit::characters});
        if (message)
            reference.update(QString::fromStdString(text));
        else
            reference.output(QString::fromStdString(text));
    }

    std::atomic<bool> done = false;
    std::thread worker([&, seed = rng()] {
        std::mt19937 pause(seed);
        for (const Update& u : updates) {
            add_console_text(launcher, u.text, u.kind, u.unit);
            if (std::uniform_int_distribution<int>(0, 50)(pause) == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        done = true;
    });
    const QString expected = reference.text();
    const bool equal = wait_until([&] { return done && window->console_text() == expected; });
    worker.join();
    EXPECT_TRUE(equal) << window->console_text().size() << " characters instead of "
                       << expected.size();
}

TEST(ConsoleOutput, LinesEndedByCarriageReturnsAreCappedAsTheViewShowsThem)
{
    struct Case {
        const char* name;
        const char* line_end;
    };
    // Progress output ends its lines with carriage returns alone; on the output stream a
    // carriage return and line feed pair becomes the carriage return.
    for (const Case c :
         {Case{"carriage returns", "\r"}, Case{"carriage return and line feed pairs", "\r\n"}}) {
        SCOPED_TRACE(c.name);
        test::TestLauncher app;
        ASSERT_TRUE(app.launcher);
        Launcher& launcher = *app.launcher;
        std::string output;
        for (int i = 0; i < 300000; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "frame %6d of 300000, 12.5 fps%s", i, c.line_end);
            output += line;
        }
        test::ByteWiseConsole<QString> reference;
        reference.output(
            QString::fromStdString(ConsoleStreamFilter(ConsoleStream::output).text_for(output)));
        const QString expected = reference.text();

        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread writer([&] {
            for (std::size_t at = 0; at < output.size(); at += 4096)
                (void)write_all(fds[1], output.data() + at,
                                std::min<std::size_t>(4096, output.size() - at));
            ::close(fds[1]);
        });
        std::atomic<bool> read = false;
        std::thread reader([&] {
            read_mame_stream(fds[0], ConsoleStream::output, launcher);
            ::close(fds[0]);
            read = true;
        });
        const bool equal =
            wait_until([&] { return read && app.window->console_text() == expected; });
        writer.join();
        reader.join();
        EXPECT_TRUE(equal);
        EXPECT_EQ(app.window->console_text().count(u'\r'), 9000);
        EXPECT_TRUE(app.window->console_text().endsWith(
            QStringLiteral("frame 299999 of 300000, 12.5 fps\r")));
    }
}

// The program makes its launcher with make_loading, which starts the first load before the
// window exists: text gathered in that launcher's console must be flushed into it, as in one
// that make() made (it stayed gathered, and the console showed nothing of MAME's output).
TEST(ConsoleOutput, ReachesTheConsoleOfALauncherMadeAsTheProgramMakesIt)
{
    test::ExeFolder exe;
    auto made = Launcher::make_loading(test::test_services(exe.exe_path()));
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Launcher>>(made));
    const auto launcher = std::get<std::shared_ptr<Launcher>>(made);
    ASSERT_TRUE(test::wait_for_workers(*launcher));
    add_console_text(*launcher, "out\n", ConsoleKind::output, ConsoleUnit::characters);
    EXPECT_TRUE(wait_until([&] { return launcher->window().console_text_utf8() == "out\n"; },
                           std::chrono::seconds(10)));
    launcher->shut_down();
}

// Shows the window with MAME as running; whether it came on screen.
bool shown_running(MainWindow& window)
{
    window.window()->show();
    window.set_mame_running(true);
    return wait_until([&] { return window.window()->isExposed(); });
}

// Output that comes steadily, a line at a time, is applied to a shown window's console no more
// often than the window draws: each flush after the first waits for a frame drawn since the one
// before, or for ConsoleModel::frame_wait_ms should no frame come. Applied once per read, it cost
// the view an edit, and the window a frame, each time.
TEST(ConsoleOutput, SteadyOutputIsAppliedOncePerFrameOfTheShownWindow)
{
    test::TestLauncher app;
    ASSERT_TRUE(app.launcher);
    Launcher& launcher = *app.launcher;
    MainWindow* window = app.window;
    ASSERT_TRUE(shown_running(*window));
    drain_events();

    // In order: 'f' for a frame drawn, 'c' for a flush (the second change of the trigger).
    std::string events;
    std::vector<qint64> flushed_at;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(
        window->window(), &QQuickWindow::frameSwapped, window, [&] { events += 'f'; },
        Qt::QueuedConnection);
    int trigger_changes = 0;
    QObject::connect(window, &MainWindow::console_scroll_triggerChanged, [&] {
        if (++trigger_changes % 2 == 0) {
            events += 'c';
            flushed_at.push_back(clock.elapsed());
        }
    });

    constexpr int lines = 1500;
    test::ByteWiseConsole<QString> reference;
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 0; i < lines; ++i) {
            add_console_text(launcher, "steady line " + std::to_string(i) + "\n",
                             ConsoleKind::output, ConsoleUnit::characters);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    for (int i = 0; i < lines; ++i)
        reference.output(QString::fromStdString("steady line " + std::to_string(i) + "\n"));
    const QString expected = reference.text();
    const bool equal = wait_until([&] { return done && window->console_text() == expected; });
    writer.join();
    EXPECT_TRUE(equal);

    const std::size_t flushes = flushed_at.size();
    EXPECT_GT(flushes, 1u);
    EXPECT_LT(flushes, static_cast<std::size_t>(lines / 4)) << "the lines were not gathered";
    std::size_t at = events.find('c');
    for (std::size_t i = 1; i < flushes; ++i) {
        const std::size_t next = events.find('c', at + 1);
        const bool frame_between = events.find('f', at) < next;
        EXPECT_TRUE(frame_between ||
                    flushed_at[i] - flushed_at[i - 1] >= ConsoleModel::frame_wait_ms - 1)
            << "flush " << i << " came " << flushed_at[i] - flushed_at[i - 1]
            << " ms after the one before, with no frame between";
        at = next;
    }
}

// MAME's readers stop past a bound on the output that waits for the UI thread; output that the
// console has gathered for its next frame still waits, so it counts until a flush applies it.
// Counted only until it was gathered, a flood filled the console's batch for as long as the
// window waited for its frame, past the bound.
TEST(ConsoleOutput, GatheredOutputCountsAgainstTheReadersBoundUntilItIsApplied)
{
    test::TestLauncher app;
    ASSERT_TRUE(app.launcher);
    Launcher& launcher = *app.launcher;
    MainWindow* window = app.window;
    ASSERT_TRUE(shown_running(*window));
    drain_events();

    // Posted as the first output is applied, so the next flush waits for the window's frame.
    MAMEOutput gate;
    const auto posted = QObject::connect(window, &MainWindow::console_textChanged, [&] {
        add_console_text(launcher, "second\n", ConsoleKind::output, ConsoleUnit::characters,
                         gate.waiting(7));
    });
    add_console_text(launcher, "first\n", ConsoleKind::output, ConsoleUnit::characters);
    ASSERT_TRUE(wait_until([&] {
        return window->console_text_utf8() == "first\n" && window->console().has_gathered();
    }));
    QObject::disconnect(posted);
    const std::size_t waiting_while_gathered = gate.waiting_bytes();
    ASSERT_TRUE(wait_until([&] { return window->console_text_utf8() == "first\nsecond\n"; }));
    EXPECT_EQ(waiting_while_gathered, 7u);
    EXPECT_EQ(gate.waiting_bytes(), 0u);
}

// A burst has the view show its end and take the older lines in above, a step a frame; output
// that goes on steadily after it must not keep the view from those steps (it did: every frame
// went to a flush, and the view held the burst's last lines only for as long as MAME wrote).
TEST(ConsoleOutput, SteadyOutputLeavesTheViewFramesForItsSteps)
{
    test::TestLauncher app;
    ASSERT_TRUE(app.launcher);
    Launcher& launcher = *app.launcher;
    MainWindow* window = app.window;
    ASSERT_TRUE(shown_running(*window));

    std::string burst;
    for (int i = 0; i < 3000; ++i)
        burst +=
            "burst line " + std::to_string(i) + " of the output, as long as a line of MAME's\n";
    add_console_text(launcher, burst, ConsoleKind::output, ConsoleUnit::characters);
    ASSERT_TRUE(wait_until([&] {
        return window->console_text().endsWith(
            QStringLiteral("burst line 2999 of the output, as long as a line of MAME's\n"));
    }));
    ASSERT_GT(window->console().view_from(), 0) << "the view showed the burst whole at once";

    std::atomic<bool> stop = false;
    std::atomic<bool> writing = true;
    std::thread writer([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Progress dots, often enough that every frame finds some gathered: no line ends, so the
        // cap drops nothing above the view meanwhile.
        while (!stop && std::chrono::steady_clock::now() < until) {
            add_console_text(launcher, ".", ConsoleKind::output, ConsoleUnit::characters);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        writing = false;
    });
    const bool caught_up = wait_until(
        [&] { return window->console().view_from() == 0 || !writing; }, std::chrono::seconds(30));
    const bool while_writing = writing;
    stop = true;
    writer.join();
    EXPECT_TRUE(caught_up && while_writing)
        << "the view still begins at " << window->console().view_from();
}

}  // namespace
}  // namespace vx
