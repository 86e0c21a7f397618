// While MAME runs, the console covers the window and owns the keyboard and the pointer: the real
// window on an X server of its own, driven with real key and pointer events, in front of a fake
// MAME whose window logs the keys it gets. No key or click reaches the hidden pages.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controller/support/controller_support.h"
#include "keys/box_on_screen.h"
#include "support/x_input.h"
#include "support/x_windows.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A key as MAME's window logs it.
Lines typed(const std::string& key, bool shift = false)
{
    const std::string end = " send_event=1";
    if (!shift) return {"press " + key + " state=0" + end, "release " + key + " state=0" + end};
    return {"press Shift_L state=0" + end, "press " + key + " state=1" + end,
            "release Shift_L state=0" + end, "release " + key + " state=1" + end};
}

// The launcher over a Sony box that MAME can start, its window shown and active, the fake
// MAME's window logging the keys it gets.
class ConsoleInput : public ::testing::Test, protected test::BoxOnScreen {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(input.ready());
        recorder_env.emplace("VX_KEY_RECORDER", VX_KEY_RECORDER);
        log_env.emplace("VX_FAKE_KEY_LOG", key_log.string());
        open();
    }

    void TearDown() override
    {
        // A test that failed with MAME running: the close request ends it.
        if (app && app->launcher) (void)app->launcher->close_requested();
        app.reset();
    }

    // A click at `at` in the item, its centre when not given.
    void click(QQuickItem* target, std::optional<QPointF> at = std::nullopt)
    {
        ASSERT_NE(target, nullptr);
        const QPoint screen =
            target->mapToGlobal(at.value_or(QPointF(target->width() / 2, target->height() / 2)))
                .toPoint();
        input.click(screen.x(), screen.y());
        test::drain_events();
    }

    // What MAME's window has logged since it got ready.
    Lines keys_logged() const
    {
        Lines lines;
        std::istringstream in(read_file(key_log));
        for (std::string line; std::getline(in, line);)
            if (!line.starts_with("ready ")) lines.push_back(line);
        return lines;
    }

    bool mame_window_ready() const { return read_file(key_log).starts_with("ready "); }

    // Waits until MAME's window has logged at least `count` key events; what it logged.
    Lines wait_for_keys(std::size_t count)
    {
        test::wait_until([&] { return keys_logged().size() >= count; });
        return keys_logged();
    }

    void wait_for_mame()
    {
        ASSERT_TRUE(test::wait_until([&] { return window->mame_running() && mame_window_ready(); }))
            << "MAME did not start: " << window->console_text_utf8();
    }

    // One click on the stop button; false when MAME still runs after it.
    bool stopped_by_a_click()
    {
        click(item("stopButtonArea"));
        return test::wait_until([&] { return !window->mame_running(); }) &&
            test::wait_for_workers(*app->launcher);
    }

    test::TempDir work;
    fs::path key_log = work.path() / "keys.log";
    std::optional<test::ScopedEnv> recorder_env;
    std::optional<test::ScopedEnv> log_env;
    test::XInput input;
};

// Where the user clicks in the console before typing.
struct ClickCase {
    const char* name;
    const char* item;
};

void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.name; }

class ConsoleInputAfterAClick : public ConsoleInput,
                                public ::testing::WithParamInterface<ClickCase> {};

// Four Tabs and "zz" reached the hidden Modem Endpoint field, sixteen Tabs and Space its
// Generate button, once a click had put the focus into the console's text.
TEST_P(ConsoleInputAfterAClick, EveryKeyGoesToMameAndNothingOfThePagesActs)
{
    click(item("start_mame_button"));
    wait_for_mame();
    const std::string config = exe.read_config();
    const std::string ssid = read_file(ssid_file);
    const std::string endpoint = window->mame_options().selected_bitb_endpoint_utf8();
    ASSERT_FALSE(config.empty());
    ASSERT_EQ(ssid.size(), 8u);

    QQuickItem* view = item("consoleView");
    click(item(GetParam().item), QPointF(item(GetParam().item)->width() / 2, 20));
    if (std::string(GetParam().item) == "consoleView") {
        ASSERT_TRUE(test::wait_until([&] { return view->hasActiveFocus(); }))
            << "the click did not reach the text";
    }

    Lines expected;
    const auto key = [&](const std::string& keysym, bool shift = false) {
        input.key(keysym, shift);
        const Lines events = typed(keysym, shift);
        expected.insert(expected.end(), events.begin(), events.end());
    };
    for (int i = 0; i < 4; ++i) key("Tab");
    key("z");
    key("z");
    for (int i = 0; i < 12; ++i) key("Tab");
    key("space");
    key("Tab", true);
    key("space");
    key("q");
    EXPECT_EQ(wait_for_keys(expected.size()), expected);

    ASSERT_TRUE(stopped_by_a_click());
    const auto nothing_acted = [&](const char* when) {
        EXPECT_EQ(window->mame_options().selected_bitb_endpoint_utf8(), endpoint) << when;
        EXPECT_EQ(exe.read_config(), config) << when;
        EXPECT_EQ(read_file(ssid_file), ssid) << when << ": the SSID was replaced";
    };
    nothing_acted("while MAME ran");

    // Back on the Start page, the focus lies on the page itself: the next key acts on nothing.
    EXPECT_TRUE(test::wait_until([&] {
        return window->window()->activeFocusItem() == item("startPage");
    })) << "the focus is on "
        << (window->window()->activeFocusItem()
                ? window->window()->activeFocusItem()->objectName().toStdString()
                : std::string("nothing"));
    const int pid = window->mame_pid();
    input.key("space");
    input.key("z");
    test::drain_events();
    ASSERT_TRUE(test::wait_for_workers(*app->launcher));
    EXPECT_EQ(window->mame_pid(), pid) << "MAME was started again";
    nothing_acted("after the stop");
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleInputAfterAClick,
                         ::testing::Values(ClickCase{"IntoTheText", "consoleView"},
                                           ClickCase{"OnTheJumpButton", "jumpButtonArea"}),
                         [](const ::testing::TestParamInfo<ClickCase>& info) {
                             return std::string(info.param.name);
                         });

// A list left open when MAME starts stood above the console, and Stop ignored clicks until a
// row of it was picked.
TEST_F(ConsoleInput, AnOpenListClosesWhenMameStartsAndStopActsAtTheFirstClick)
{
    click(item("line_edit", item("custom_options_combo")));
    QQuickItem* endpoints = item("endpoint_combo");
    click(item("chevron", endpoints));
    ASSERT_TRUE(test::wait_until([&] {
        auto* list = endpoints->property("drop_list").value<QObject*>();
        return list && list->property("opened").toBool();
    })) << "the list did not open";
    input.key("Tab");
    ASSERT_TRUE(test::wait_until([&] { return item("start_mame_button")->hasActiveFocus(); }));
    const std::string endpoint = window->mame_options().selected_bitb_endpoint_utf8();
    input.key("space");
    wait_for_mame();

    EXPECT_TRUE(test::wait_until([&] {
        return !endpoints->property("drop_list").value<QObject*>();
    })) << "the list is still open over the console";
    EXPECT_TRUE(stopped_by_a_click());
    EXPECT_EQ(window->mame_options().selected_bitb_endpoint_utf8(), endpoint);
}

// MAME through a wrapper script that does not exec the emulator: the window is the emulator's,
// whose _NET_WM_PID is not the id the launcher stored for MAME, and the script may have exited.
// Typed keys reach it all the same, as they reach everything MAME started.
class ConsoleInputThroughAWrapper : public ConsoleInput,
                                    public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        wrapper_env.emplace("VX_FAKE_WRAPPER", GetParam());
        ConsoleInput::SetUp();
    }

    std::optional<test::ScopedEnv> wrapper_env;
};

TEST_P(ConsoleInputThroughAWrapper, KeysReachTheWindowOfWhatMAMEStarted)
{
    click(item("start_mame_button"));
    wait_for_mame();
    input.key("q");
    input.key("w", true);
    input.key("Return");
    Lines expected = typed("q");
    for (const Lines& more : {typed("w", true), typed("Return")})
        expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(wait_for_keys(expected.size()), expected);
    EXPECT_TRUE(stopped_by_a_click());
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleInputThroughAWrapper,
                         ::testing::Values("child", "background"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "child" ? std::string("ThatWaits")
                                                                       : std::string("ThatExited");
                         });

// Counts the key presses and button releases that reach the window, before anything the launcher
// puts in their way sees them.
class InputSeen : public QObject {
public:
    explicit InputSeen(QWindow* window) : window_(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputSeen() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (target == window_ && event->type() == QEvent::KeyPress) ++keys;
        if (target == window_ && event->type() == QEvent::MouseButtonRelease) ++clicks;
        return false;
    }

    std::atomic<int> keys{0};
    std::atomic<int> clicks{0};

private:
    QWindow* window_;
};

// Polls `condition` on this thread; false when it still fails after `timeout`.
bool poll_until(const std::function<bool()>& condition, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::size_t lines_in(const fs::path& file)
{
    std::istringstream in(read_file(file));
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
}

// How the user ends what they did during the wait.
struct WaitCase {
    const char* name;
    bool close_request;  // the window manager's close request; otherwise a click on Stop
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class ConsoleInputDuringTheSaveWait : public ConsoleInput,
                                      public ::testing::WithParamInterface<WaitCase> {};

// "Start MAME" with an edited SSID waits for its save, whose machine list takes its time; the
// user types "q w e" into the console meanwhile and clicks Stop. The keys reached nothing and
// MAME ran on. Once the wait is over they act in order, as after a blocking wait: the keys reach
// MAME, then Stop ends it. A close request instead ends the wait at once, and what was typed
// before it acts no more.
TEST_P(ConsoleInputDuringTheSaveWait, ActsOnceTheWaitIsOver)
{
    const bool close_request = GetParam().close_request;
    fs::remove(mame.mame_path());
    fs::create_symlink(test::fixture("fake_mame_key_window_slow_list.sh"), mame.mame_path());
    const fs::path gate = work.path() / "listed";
    const fs::path hanging = work.path() / "hanging";
    test::ScopedEnv slow("VX_FAKE_LIST_GATE", gate.string());
    test::ScopedEnv record("VX_FAKE_HANGING", hanging.string());
    window->mame_options().set_selected_ssid_utf8("7112345610b00265");

    QQuickWindow& w = *window->window();
    // The console is made when MAME first runs; where its Stop button lies is known from then.
    window->set_mame_running(true);
    test::drain_events();
    QQuickItem* stop = item("stopButtonArea");
    window->set_mame_running(false);
    test::drain_events();
    ASSERT_NE(stop, nullptr);
    const QPoint stop_at =
        stop->mapToGlobal(QPointF(stop->width() / 2, stop->height() / 2)).toPoint();
    const unsigned long window_id = static_cast<unsigned long>(w.winId());
    InputSeen seen(&w);
    std::atomic<bool> out_of_the_wait{false};
    Lines keys_during_the_wait{"(the user never typed)"};
    std::string user_failed;

    // The user, while the UI thread waits.
    std::thread user([&] {
        test::XInput hands;
        test::XWindows x(std::getenv("DISPLAY"));
        // Both machine lists of the start hang (the reload's and the save's) and MAME is up.
        if (!poll_until([&] { return lines_in(hanging) >= 2 && mame_window_ready(); },
                        std::chrono::seconds(60))) {
            user_failed = "the save never waited";
        } else {
            for (const char* key : {"q", "w", "e"}) hands.key(key);
            if (close_request)
                x.request_close(window_id);
            else
                hands.click(stop_at.x(), stop_at.y());
            // The window has it all before the list goes on.
            if (!poll_until([&] { return seen.keys >= 3 && (close_request || seen.clicks >= 1); },
                            std::chrono::seconds(30)))
                user_failed = "the input never reached the window";
            keys_during_the_wait = keys_logged();
            if (close_request)
                (void)poll_until([&] { return out_of_the_wait.load(); }, std::chrono::seconds(20));
        }
        std::ofstream(gate).put('\n');
    });

    click(item("start_mame_button"));
    if (close_request) {
        const bool hidden =
            test::wait_until([&] { return !w.isVisible(); }, std::chrono::seconds(90));
        // Looked at before the user is let go: from then on the user opens the gate.
        const bool gate_open = fs::exists(gate);
        out_of_the_wait = true;
        EXPECT_TRUE(hidden) << "the close request did nothing";
        EXPECT_FALSE(gate_open) << "the wait went on after the close request";
    } else {
        EXPECT_TRUE(
            test::wait_until([&] { return keys_logged().size() >= 6 && !window->mame_running(); },
                             std::chrono::seconds(90)))
            << "MAME got " << keys_logged().size()
            << " key events; running: " << window->mame_running();
    }
    user.join();
    EXPECT_EQ(user_failed, "");
    EXPECT_EQ(keys_during_the_wait, Lines{}) << "keys reached MAME during the wait";
    ASSERT_TRUE(test::wait_for_workers(*app->launcher));
    test::drain_events();

    Lines expected;
    if (!close_request) {
        for (const char* key : {"q", "w", "e"}) {
            const Lines events = typed(key);
            expected.insert(expected.end(), events.begin(), events.end());
        }
        // The save was waited for and done.
        EXPECT_EQ(read_file(ssid_file), std::string("\x71\x12\x34\x56\x10\xb0\x02\x65", 8));
    }
    EXPECT_EQ(keys_logged(), expected);
    EXPECT_FALSE(window->mame_running());
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleInputDuringTheSaveWait,
                         ::testing::Values(WaitCase{"ThenStop", false},
                                           WaitCase{"ThenACloseRequest", true}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vx
