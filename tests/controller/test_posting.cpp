// Posting to the UI thread, the busy indicator, the launcher's workers and its box-file writers.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "controller/support/controller_support.h"
#include "app/launcher.h"
#include "app/modal_wait.h"

#include <QTimer>

namespace vx {
namespace {

using test::BusyRecorder;
using test::TestLauncher;
using test::wait_until;

// Three threads each post 50 closures, 150 in all, and the ids they use are t * 1000 + i. For
// example, thread 2's eighth closure is 2007, so a misplaced entry shows which thread posted it.
TEST(Posting, ClosuresOfSeveralThreadsRunInPostingOrderOnTheUiThread)
{
    TestLauncher app;
    ASSERT_TRUE(app.launcher);
    Launcher& launcher = *app.launcher;
    // The test body's own thread is taken as the UI thread, and every closure is expected to run
    // on it.
    const auto ui_thread = std::this_thread::get_id();
    std::vector<int> ran;
    std::vector<int> posted;
    std::mutex posted_mutex;
    bool off_ui_thread = false;

    // Three threads post interleaved; the order in which they got the lock is the posting order.
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const int id = t * 1000 + i;
                // The lock covers the call to post as well as the push_back. If it were released
                // before post, two threads could record their ids in one order and post them in
                // the other.
                std::lock_guard lock(posted_mutex);
                posted.push_back(id);
                launcher.post([&, id](Launcher&) {
                    // This is or-ed, so a single closure that runs elsewhere is enough to fail the
                    // test.
                    off_ui_thread |= std::this_thread::get_id() != ui_thread;
                    ran.push_back(id);
                });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The threads are joined first, so all 150 posts have been made before the wait starts
    // counting runs.
    ASSERT_TRUE(wait_until([&] { return ran.size() == 150; }));
    EXPECT_EQ(ran, posted);
    EXPECT_FALSE(off_ui_thread);
}

TEST(Posting, AClosurePostedOnTheUiThreadRunsAfterThePosterReturns)
{
    TestLauncher app;
    ASSERT_TRUE(app.launcher);
    std::vector<std::string> events;
    // The test body runs on the UI thread, so this post is queued instead of run at once, and
    // "poster returned" comes first.
    app.launcher->post([&](Launcher& l) {
        events.push_back("outer begins");
        // A post made from inside a running closure waits until the outer closure has finished,
        // which puts "inner" after "outer ends".
        l.post([&](Launcher&) { events.push_back("inner"); });
        events.push_back("outer ends");
    });
    events.push_back("poster returned");
    ASSERT_TRUE(wait_until([&] { return events.size() == 4; }));
    EXPECT_EQ(events,
              (std::vector<std::string>{"poster returned", "outer begins", "outer ends", "inner"}));
}

TEST(Posting, AWaitOnTheUiThreadRunsNothingPostedUntilItEndsAndKeepsTheOrder)
{
    TestLauncher app;
    ASSERT_TRUE(app.launcher);
    Launcher& launcher = *app.launcher;
    std::vector<std::string> ran;
    Completion done;
    launcher.post([&](Launcher& l) {
        ran.push_back("waits");
        // Posted before the wait, during it (from a worker and from a timer on this thread) and
        // by the worker that ends it: all of it runs after the wait, in posting order.
        l.post([&](Launcher&) { ran.push_back("before"); });
        std::thread worker([&] {
            l.post([&](Launcher&) { ran.push_back("worker"); });
            // The 100 ms sleep keeps the wait open past the 30 ms timer, so the timer's post lands
            // while the wait is still running.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            done.set();
        });
        QTimer::singleShot(30, [&] { l.post([&](Launcher&) { ran.push_back("timer"); }); });
        l.wait_on_ui_thread(done);
        // Joining is needed before the closure returns, because a std::thread still joinable when
        // destroyed calls std::terminate.
        worker.join();
        ran.push_back("waited");
        l.post([&](Launcher&) { ran.push_back("after"); });
    });
    ASSERT_TRUE(wait_until([&] { return ran.size() == 6; }));
    // Draining lets any extra closure run before the comparison, so a seventh entry would show up
    // as a mismatch.
    test::drain_events();
    const std::vector<std::string> expected{"waits",  "waited", "before",
                                            "worker", "timer",  "after"};
    EXPECT_EQ(ran, expected);
}

TEST(Posting, AWaitOnTheUiThreadEndsAtTheCloseRequest)
{
    TestLauncher app;
    ASSERT_TRUE(app.launcher);
    Launcher& launcher = *app.launcher;
    Completion done;
    bool waited = false;
    // The close request, as its handler takes it (the window's own close needs it shown).
    QTimer::singleShot(50, [&] { (void)launcher.close_requested(); });
    launcher.post([&](Launcher& l) {
        // Nothing sets done in this test, so only the close request can end the wait. The test
        // then expects closing() to be true.
        l.wait_on_ui_thread(done);
        waited = true;
    });
    EXPECT_TRUE(wait_until([&] { return waited; }, std::chrono::seconds(10)));
    EXPECT_TRUE(launcher.closing());
}

TEST(Posting, ClosureForAGoneWindowDoesNothingAndReleasesItsData)
{
    // The optional lets the launcher and its window be destroyed partway through the test while
    // the closure is still queued.
    std::optional<TestLauncher> app(std::in_place);
    ASSERT_TRUE(app->launcher);
    const WeakWindow weak = app->window->weak();
    auto data = std::make_shared<int>(1);
    std::weak_ptr<int> data_alive = data;
    bool ran = false;
    // data is moved into the closure, so the closure holds the only reference. data_alive expiring
    // later shows that the dropped closure was destroyed, not kept.
    app->launcher->post([&ran, data = std::move(data)](Launcher&) { ran = true; });
    app.reset();
    EXPECT_TRUE(weak.expired());
    bool marker = false;
    // Once the second launcher's marker closure has run, the test takes it that the first closure
    // has had its turn too.
    TestLauncher other;
    ASSERT_TRUE(other.launcher);
    other.launcher->post([&](Launcher&) { marker = true; });
    ASSERT_TRUE(wait_until([&] { return marker; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(data_alive.expired());
}

TEST(Posting, PostsAreDroppedOnceTheLauncherHasEnded)
{
    TestLauncher app;
    ASSERT_TRUE(app.launcher);
    Launcher& launcher = *app.launcher;
    // Kept beyond the end, to see that nothing reaches it.
    const std::shared_ptr<MainWindow> window = app.window->shared_from_this();
    bool queued_before_stop = false;
    bool posted_after_stop = false;
    // This closure is queued before shut_down, yet the test expects it never to run: pending
    // closures are discarded by the end.
    launcher.post([&](Launcher&) { queued_before_stop = true; });
    launcher.shut_down();
    // A worker posting after the event loop has ended, as while the program is ending.
    std::thread([&] {
        launcher.post([&](Launcher&) { posted_after_stop = true; });
        // The late worker's busy calls are expected to be dropped as well. Otherwise the window,
        // kept alive here, would show a count or the text "late".
        launcher.begin_busy("late");
        launcher.end_busy();
    }).join();
    test::drain_events();
    EXPECT_FALSE(queued_before_stop);
    EXPECT_FALSE(posted_after_stop);
    EXPECT_EQ(window->busy_count(), 0);
    EXPECT_EQ(window->busy_text_utf8(), "");
}

TEST(BusyIndicator, OneJobCountsUpAndDownAndKeepsItsText)
{
    TestLauncher app;
    ASSERT_TRUE(app.launcher);
    Launcher& launcher = *app.launcher;
    MainWindow* window = app.window;
    BusyRecorder busy(*window);
    bool in_job = false;
    int count_in_job = -1;
    std::string text_in_job;
    // The test thread calls begin_busy, post and end_busy in that order. The closure sees count 1
    // and the text, so the begin reaches the window before the closure and the end after it.
    launcher.begin_busy("Saving Config");
    launcher.post([&](Launcher& l) {
        in_job = true;
        count_in_job = l.window().busy_count();
        text_in_job = l.window().busy_text_utf8();
    });
    launcher.end_busy();
    ASSERT_TRUE(wait_until([&] { return busy.settled(); }));
    EXPECT_TRUE(in_job);
    EXPECT_EQ(count_in_job, 1);
    EXPECT_EQ(text_in_job, "Saving Config");
    EXPECT_EQ(busy.counts(), (std::vector<int>{1, 0}));
    // end_busy lowers the count but leaves the text, so the last text stays once nothing is busy.
    EXPECT_EQ(window->busy_text_utf8(), "Saving Config");
}

TEST(BusyIndicator, OverlappingJobsShowTheLatestTextUntilTheLastEnds)
{
    TestLauncher app;
    ASSERT_TRUE(app.launcher);
    Launcher& launcher = *app.launcher;
    MainWindow* window = app.window;
    BusyRecorder busy(*window);
    launcher.begin_busy("Loading...");   // A
    launcher.begin_busy("Saving SSID");  // B
    launcher.end_busy();                 // B ends first
    launcher.end_busy();                 // A
    ASSERT_TRUE(wait_until([&] { return busy.settled(); }));
    // The text is set before the count, on every begin.
    using C = BusyRecorder::Change;
    // -1 marks a text change, whose count_value is not used. Count changes are expected to carry
    // an empty text_value.
    std::vector<std::pair<int, std::string>> seen;
    for (const auto& c : busy.changes())
        seen.emplace_back(c.kind == C::count ? c.count_value : -1, c.text_value);
    EXPECT_EQ(seen,
              (std::vector<std::pair<int, std::string>>{
                  {-1, "Loading..."}, {1, ""}, {-1, "Saving SSID"}, {2, ""}, {1, ""}, {0, ""}}));
    // The text is not restored to A's when B ends first; the latest begin's text stays.
    EXPECT_EQ(window->busy_text_utf8(), "Saving SSID");
}

TEST(BusyIndicator, JobEndingAfterItsWindowHasGoneChangesNothing)
{
    std::optional<TestLauncher> app(std::in_place);
    ASSERT_TRUE(app->launcher);
    const std::shared_ptr<Launcher> launcher = app->launcher;
    MainWindow* window = app->window;
    const auto weak = window->weak();
    std::atomic<bool> go{false};
    std::atomic<bool> finished{false};
    // The worker gets the raw pointer. The shared_ptr copy held by the test keeps the launcher
    // alive after app.reset() destroys the window.
    launcher->spawn_worker("busy_test", [&, l = launcher.get()] {
        l->begin_busy("Saving BootROM");
        while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        l->end_busy();
        finished = true;
    });
    // The test waits until the begin has reached the window, so the window is destroyed while a
    // job is still counted on it.
    ASSERT_TRUE(wait_until([&] { return window->busy_count() == 1; }));
    app.reset();
    go = true;
    ASSERT_TRUE(test::wait_for_workers(*launcher));  // the posted end_busy runs, for nobody
    EXPECT_TRUE(finished);
    EXPECT_TRUE(weak.expired());
}

TEST(Workers, RunDetachedUnderTheirNameCutToFifteenBytes)
{
    std::mutex mutex;
    std::vector<std::string> names;
    TestLauncher app;
    ASSERT_TRUE(app.launcher);
    for (const char* name : {"config_populator", "sound_player"}) {
        app.launcher->spawn_worker(name, [&] {
            char buffer[32] = {};
            // Linux thread names hold at most 15 bytes plus the terminator. So "config_populator",
            // at 16 bytes, reads back as "config_populato", while "sound_player" is unchanged.
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            std::lock_guard lock(mutex);
            names.push_back(buffer);
        });
    }
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(mutex);
        return names.size() == 2;
    }));
    // The names are sorted because the two workers may finish in either order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"config_populato", "sound_player"}));
}

TEST(BoxWrites, TheEndWaitsForAWriteThatHasBegunAndNoneBeginsAfterTheCloseRequest)
{
    TestLauncher app;
    ASSERT_TRUE(app.launcher);
    Launcher& launcher = *app.launcher;
    std::atomic<bool> writing{false};
    std::atomic<bool> wrote{false};
    launcher.spawn_worker("ssid_saver", [&] {
        // An empty result means no write may begin. While a non-empty result is held,
        // box_writes_running counts it.
        const auto write = launcher.begin_box_write();
        if (!write) return;
        writing = true;
        // Still writing when the end comes.
        while (!launcher.closing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The extra 20 ms after closing() turns true keeps the write running into shut_down, so
        // shut_down has to wait for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        wrote = true;
    });
    ASSERT_TRUE(wait_until([&] { return writing.load(); }));
    EXPECT_EQ(launcher.box_writes_running(), 1);

    // With one write running, the test expects the close request to answer HideWindow.
    EXPECT_EQ(launcher.close_requested(), CloseResponse::HideWindow);
    EXPECT_FALSE(launcher.begin_box_write().has_value()) << "a write began after the close request";
    launcher.shut_down();
    // The write that had begun has ended by the time the end has.
    EXPECT_TRUE(wrote);
    EXPECT_EQ(launcher.box_writes_running(), 0);
    launcher.shut_down();  // ended already: returns at once
}

}  // namespace
}  // namespace vx
