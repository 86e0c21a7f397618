// Posting to the UI thread, the busy indicator, worker threads and the box-file writer count.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "controller/support/controller_support.h"
#include "app/box_writes.h"
#include "app/posting.h"

namespace vx {
namespace {

using test::BusyRecorder;
using test::make_window;
using test::wait_until;

TEST(Posting, ClosuresOfSeveralThreadsRunInPostingOrderOnTheUiThread)
{
    auto window = make_window();
    ASSERT_TRUE(window);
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
                std::lock_guard lock(posted_mutex);
                posted.push_back(id);
                post(window->weak(), [&, id](MainWindow&) {
                    off_ui_thread |= std::this_thread::get_id() != ui_thread;
                    ran.push_back(id);
                });
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(wait_until([&] { return ran.size() == 150; }));
    EXPECT_EQ(ran, posted);
    EXPECT_FALSE(off_ui_thread);
}

TEST(Posting, AClosurePostedOnTheUiThreadRunsAfterThePosterReturns)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    std::vector<std::string> events;
    post(window->weak(), [&](MainWindow& w) {
        events.push_back("outer begins");
        post(w.weak(), [&](MainWindow&) { events.push_back("inner"); });
        events.push_back("outer ends");
    });
    events.push_back("poster returned");
    ASSERT_TRUE(wait_until([&] { return events.size() == 4; }));
    EXPECT_EQ(events, (std::vector<std::string>{"poster returned", "outer begins", "outer ends",
                                                "inner"}));
}

TEST(Posting, ClosureForAGoneWindowDoesNothingAndReleasesItsData)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    const WeakWindow weak = window->weak();
    auto data = std::make_shared<int>(1);
    std::weak_ptr<int> data_alive = data;
    bool ran = false;
    post(weak, [&ran, data = std::move(data)](MainWindow&) { ran = true; });
    window.reset();
    bool marker = false;
    auto other = make_window();
    post(other->weak(), [&](MainWindow&) { marker = true; });
    ASSERT_TRUE(wait_until([&] { return marker; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(data_alive.expired());
}

TEST(Posting, PostsAreDroppedWhileThePostingDoorIsClosed)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    bool queued_before_stop = false;
    bool posted_after_stop = false;
    post(window->weak(), [&](MainWindow&) { queued_before_stop = true; });
    stop_posting();
    // A worker posting after the event loop has ended, as while the program is ending.
    std::thread([&, weak = window->weak()] {
        post(weak, [&](MainWindow&) { posted_after_stop = true; });
        begin_busy(weak, "late");
        end_busy(weak);
    }).join();
    test::drain_events();
    start_posting();
    bool marker = false;
    post(window->weak(), [&](MainWindow&) { marker = true; });
    ASSERT_TRUE(wait_until([&] { return marker; }));
    EXPECT_FALSE(queued_before_stop);
    EXPECT_FALSE(posted_after_stop);
    EXPECT_EQ(window->busy_count(), 0);
    EXPECT_EQ(window->busy_text_utf8(), "");
}

TEST(BusyIndicator, OneJobCountsUpAndDownAndKeepsItsText)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    BusyRecorder busy(*window);
    bool in_job = false;
    int count_in_job = -1;
    std::string text_in_job;
    begin_busy(window->weak(), "Saving Config");
    post(window->weak(), [&](MainWindow& w) {
        in_job = true;
        count_in_job = w.busy_count();
        text_in_job = w.busy_text_utf8();
    });
    end_busy(window->weak());
    ASSERT_TRUE(wait_until([&] { return busy.settled(); }));
    EXPECT_TRUE(in_job);
    EXPECT_EQ(count_in_job, 1);
    EXPECT_EQ(text_in_job, "Saving Config");
    EXPECT_EQ(busy.counts(), (std::vector<int>{1, 0}));
    EXPECT_EQ(window->busy_text_utf8(), "Saving Config");
}

TEST(BusyIndicator, OverlappingJobsShowTheLatestTextUntilTheLastEnds)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    BusyRecorder busy(*window);
    const auto weak = window->weak();
    begin_busy(weak, "Loading...");     // A
    begin_busy(weak, "Saving SSID");    // B
    end_busy(weak);                     // B ends first
    end_busy(weak);                     // A
    ASSERT_TRUE(wait_until([&] { return busy.settled(); }));
    // The text is set before the count, on every begin.
    using C = BusyRecorder::Change;
    std::vector<std::pair<int, std::string>> seen;
    for (const auto& c : busy.changes())
        seen.emplace_back(c.kind == C::count ? c.count_value : -1, c.text_value);
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{
                        {-1, "Loading..."}, {1, ""}, {-1, "Saving SSID"}, {2, ""}, {1, ""}, {0, ""}}));
    EXPECT_EQ(window->busy_text_utf8(), "Saving SSID");
}

TEST(BusyIndicator, JobEndingAfterItsWindowHasGoneChangesNothing)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    const auto weak = window->weak();
    std::atomic<bool> go{false};
    std::atomic<bool> finished{false};
    spawn_worker("busy_test", [&, weak] {
        begin_busy(weak, "Saving BootROM");
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        end_busy(weak);
        finished = true;
    });
    ASSERT_TRUE(wait_until([&] { return window->busy_count() == 1; }));
    window.reset();
    go = true;
    ASSERT_TRUE(wait_until([&] { return finished.load(); }));
    test::drain_events();  // the posted end_busy runs, for nobody
    EXPECT_TRUE(weak.expired());
}

TEST(Workers, RunDetachedUnderTheirNameCutToFifteenBytes)
{
    std::mutex mutex;
    std::vector<std::string> names;
    for (const char* name : {"config_populator", "sound_player"}) {
        spawn_worker(name, [&] {
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            std::lock_guard lock(mutex);
            names.push_back(buffer);
        });
    }
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(mutex);
        return names.size() == 2;
    }));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"config_populato", "sound_player"}));
}

TEST(BoxWriters, AreCountedFromTheirStartUntilTheirBodyHasReturned)
{
    std::atomic<bool> release{false};
    std::atomic<bool> wrote{false};
    spawn_box_writer("ssid_saver", [&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        wrote = true;
    });
    EXPECT_EQ(box_writers_running(), 1);

    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        wait_for_box_writers();
        // The writer's body has returned by the time the wait ends.
        waited = wrote.load();
    });
    release = true;
    waiter.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(box_writers_running(), 0);
    wait_for_box_writers();  // none running: returns at once
}

}  // namespace
}  // namespace vx
