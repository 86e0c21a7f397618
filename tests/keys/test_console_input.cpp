// While MAME runs, the console covers the window and owns the keyboard and the pointer: the real
// window on an X server of its own, driven with real key and pointer events, in front of a fake
// MAME whose window logs the keys it gets. No key or click reaches the hidden pages.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "controller/support/controller_support.h"
#include "support/box_fixture.h"
#include "support/x_input.h"
#include "wtv/ssid.h"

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
    if (!shift)
        return {"press " + key + " state=0" + end, "release " + key + " state=0" + end};
    return {"press Shift_L state=0" + end, "press " + key + " state=1" + end,
            "release Shift_L state=0" + end, "release " + key + " state=1" + end};
}

// The launcher over a Sony box that MAME can start (BootROM, AppROM, SSID), its window shown
// and active, the fake MAME's window logging the keys it gets.
class ConsoleInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "these tests need an X server (run them through on_own_x_server.sh)";
        ASSERT_TRUE(input.ready());
        test::write_file(mame.rom("wtv1sony", "bootrom.o"), test::make_image(test::bootrom_image()));
        test::write_flash_pair(mame.nvram("wtv1sony", "bank0_flash"),
                               test::make_image(test::approm_image()));
        ssid_file = mame.rom("wtv1sony", "ds2401.bin");
        test::write_file(ssid_file, test::ssid_bytes(test::good_ssid(SSIDBoxType::kMAME,
                                                                     SSIDManufacture::kSony)));
        // Linked, not run from the fixtures' folder: the box's files lie beside the program.
        fs::create_symlink(test::fixture("fake_mame_key_window.sh"), mame.mame_path());
        exe.write_config(test::config_toml(mame.mame_path().string(),
                                           "selected_box = \"wtv1sony\"\n"));
        recorder_env.emplace("VX_KEY_RECORDER", VX_KEY_RECORDER);
        log_env.emplace("VX_FAKE_KEY_LOG", key_log.string());

        app.emplace(test::test_services(exe.exe_path()));
        ASSERT_TRUE(app->launcher);
        window = app->window;
        app->launcher->register_handlers();
        ASSERT_TRUE(test::load_and_wait(*app->launcher));
        ASSERT_FALSE(window->mame_unusable()) << window->error_message_utf8();

        QQuickWindow& w = *window->window();
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }

    void TearDown() override
    {
        // A test that failed with MAME running: the close request ends it.
        if (app && app->launcher)
            (void)app->launcher->close_requested();
        app.reset();
    }

    QQuickItem* item(const char* name, QQuickItem* inside = nullptr) const
    {
        QObject* scope = inside ? static_cast<QObject*>(inside) : window->window();
        auto* found = scope->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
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
            if (!line.starts_with("ready "))
                lines.push_back(line);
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

    test::ExeFolder exe;
    test::MameFolder mame;
    test::TempDir work;
    fs::path ssid_file;
    fs::path key_log = work.path() / "keys.log";
    std::optional<test::ScopedEnv> recorder_env;
    std::optional<test::ScopedEnv> log_env;
    std::optional<test::TestLauncher> app;
    MainWindow* window = nullptr;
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
    for (int i = 0; i < 4; ++i)
        key("Tab");
    key("z");
    key("z");
    for (int i = 0; i < 12; ++i)
        key("Tab");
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
    EXPECT_TRUE(test::wait_until([&] { return window->window()->activeFocusItem() == item("startPage"); }))
        << "the focus is on "
        << (window->window()->activeFocusItem() ? window->window()->activeFocusItem()->objectName().toStdString()
                                                : std::string("nothing"));
    const int pid = window->mame_pid();
    input.key("space");
    input.key("z");
    test::drain_events();
    ASSERT_TRUE(test::wait_for_workers(*app->launcher));
    EXPECT_EQ(window->mame_pid(), pid) << "MAME was started again";
    nothing_acted("after the stop");
}

INSTANTIATE_TEST_SUITE_P(
    Console, ConsoleInputAfterAClick,
    ::testing::Values(ClickCase{"IntoTheText", "consoleView"},
                      ClickCase{"OnTheJumpButton", "jumpButtonArea"}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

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

    EXPECT_TRUE(test::wait_until([&] { return !endpoints->property("drop_list").value<QObject*>(); }))
        << "the list is still open over the console";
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

INSTANTIATE_TEST_SUITE_P(Console, ConsoleInputThroughAWrapper, ::testing::Values("child", "background"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "child" ? std::string("ThatWaits")
                                                                       : std::string("ThatExited");
                         });

}  // namespace
}  // namespace vx
