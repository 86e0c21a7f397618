// Keys typed in the console reach MAME's windows as key events, and no other window.

#include <QQuickWindow>
#include <QtTest/QTest>

#include <string>
#include <vector>

#include "app/handler_table.h"
#include "app/keys.h"
#include "app/launcher.h"
#include "keys/x_test.h"

namespace vx {
namespace {

using test::KeyRecorder;
using Lines = std::vector<std::string>;

// The stored id names MAME alone.
std::vector<pid_t> the_id_alone(pid_t pid) { return {pid}; }

class SendKeys : public test::XTest {
protected:
    void SetUp() override
    {
        XTest::SetUp();
        window = test::make_window();
        ASSERT_TRUE(window);
    }

    std::shared_ptr<MainWindow> window;
};

TEST_F(SendKeys, EachKeyPressAsMameSeesIt)
{
    struct Case {
        std::string text;
        bool shift;
        Lines events;
    };
    const std::vector<Case> cases = {
        {"a", false, {"press a state=0 send_event=1", "release a state=0 send_event=1"}},
        {"A",
         true,
         {"press Shift_L state=0 send_event=1", "press a state=1 send_event=1",
          "release Shift_L state=0 send_event=1", "release a state=1 send_event=1"}},
        // Caps Lock, no Shift: the key alone.
        {"A", false, {"press a state=0 send_event=1", "release a state=0 send_event=1"}},
        {"*",
         true,
         {"press Shift_L state=0 send_event=1", "press KP_Multiply state=1 send_event=1",
          "release Shift_L state=0 send_event=1", "release KP_Multiply state=1 send_event=1"}},
        {"\n", false, {"press Return state=0 send_event=1", "release Return state=0 send_event=1"}},
        {"\r", false, {}},
        {"\x1b", false, {}},
        {"", true, {}},
        {"\xc3\xa9", false, {}},
    };
    KeyRecorder other;
    ASSERT_TRUE(other.ready());
    for (const auto& c : cases) {
        KeyRecorder mame;
        ASSERT_TRUE(mame.ready());
        window->set_mame_pid(mame.pid());
        send_keypess_macos(window->weak(), c.text, c.shift, the_id_alone);
        EXPECT_EQ(mame.finish(), c.events)
            << ::testing::PrintToString(c.text) << " shift " << c.shift;
    }
    EXPECT_EQ(other.finish(), Lines{}) << "another program's window got keys";
}

TEST_F(SendKeys, NothingBeforeAnyStartOrWithoutTheWindow)
{
    KeyRecorder mame;
    ASSERT_TRUE(mame.ready());
    ASSERT_EQ(window->mame_pid(), 0);
    send_keypess_macos(window->weak(), "a", false, the_id_alone);
    std::weak_ptr<MainWindow> gone;
    {
        auto other = test::make_window();
        ASSERT_TRUE(other);
        other->set_mame_pid(mame.pid());
        gone = other->weak();
    }
    send_keypess_macos(gone, "a", false, the_id_alone);
    EXPECT_EQ(mame.finish(), Lines{});
}

// The keys go to the windows of every process that the stored id stands for (MAME and what it
// started), each event to all of them; to none once the run is over.
TEST_F(SendKeys, EveryWindowOfMAMEsProcessesAndNoOther)
{
    KeyRecorder mame, started, other;
    ASSERT_TRUE(mame.ready() && started.ready() && other.ready());
    window->set_mame_pid(mame.pid());
    std::vector<pid_t> asked;
    const auto processes = [&](pid_t id) {
        asked.push_back(id);
        return std::vector<pid_t>{mame.pid(), started.pid()};
    };
    send_keypess_macos(window->weak(), "a", true, processes);
    send_keypess_macos(window->weak(), "b", false, [](pid_t) { return std::vector<pid_t>{}; });
    EXPECT_EQ(asked, std::vector<pid_t>{mame.pid()}) << "looked up once per key press";
    const Lines a = {"press Shift_L state=0 send_event=1", "press a state=1 send_event=1",
                     "release Shift_L state=0 send_event=1", "release a state=1 send_event=1"};
    EXPECT_EQ(mame.finish(), a);
    EXPECT_EQ(started.finish(), a);
    EXPECT_EQ(other.finish(), Lines{});
}

TEST_F(SendKeys, TypedInTheRealWindow)
{
    // The window of a launcher, whose handler table sends the keys.
    test::TestLauncher app;
    ASSERT_TRUE(app.launcher);
    register_handlers(*app.launcher);
    MainWindow* const window = app.window;
    // Started as MAME is: the handler sends keys only to what the launcher runs as MAME.
    KeyRecorder mame(&app.launcher->spawner());
    ASSERT_TRUE(mame.ready());
    window->set_mame_pid(mame.pid());
    window->set_mame_running(true);
    QQuickWindow& w = *window->window();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    QTest::keyClick(&w, Qt::Key_Return);
    QTest::keyClick(&w, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(&w, Qt::Key_B, Qt::ShiftModifier);
    // Another key whose text is a carriage return sends nothing.
    QTest::sendKeyEvent(QTest::KeyAction::Press, &w, Qt::Key_M, QStringLiteral("\r"),
                        Qt::ControlModifier);
    const Lines enter = {"press Return state=0 send_event=1",
                         "release Return state=0 send_event=1"};
    Lines expected = enter;
    expected.insert(expected.end(), enter.begin(), enter.end());
    expected.insert(expected.end(),
                    {"press Shift_L state=0 send_event=1", "press b state=1 send_event=1",
                     "release Shift_L state=0 send_event=1", "release b state=1 send_event=1"});
    EXPECT_EQ(mame.finish(), expected);
    window->set_mame_running(false);
}

}  // namespace
}  // namespace vx
