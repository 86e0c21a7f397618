// The About page's sound player: the stored clips and how they are picked, what the button
// does with and without an audio output, two players at once, and ending the program while
// clips play.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "controller/support/controller_support.h"
#include "controller/support/launcher_child.h"
#include "app/handler_table.h"
#include "app/launcher.h"
#include "app/sound.h"
#include "platform/audio.h"
#include "support/proc_status.h"
#include "support/pulse_server.h"

namespace vx {
namespace {

using test::PulseServer;
using test::wait_until;

std::vector<std::int16_t> decoded_clip(int clip)
{
    const QByteArray bytes = clip_bytes(clip);
    auto pcm = decode_mp3(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size())));
    return pcm ? *pcm : std::vector<std::int16_t>{};
}

TEST(SoundClips, EachClipOfAGroupIsPickedByAThirdOfTheDraws)
{
    for (auto group : {ClipGroup::first, ClipGroup::second}) {
        std::map<int, int> picks;
        for (int draw = 1; draw <= 999; ++draw) ++picks[clip_for_draw(group, draw)];
        const int base = group == ClipGroup::first ? 1 : 4;
        EXPECT_EQ(picks, (std::map<int, int>{{base, 333}, {base + 1, 333}, {base + 2, 333}}));
    }
    // The remainder 0 gives a group's first clip.
    const std::vector<std::array<int, 3>> cases = {
        {0, 3, 1}, {0, 1, 2}, {0, 2, 3},   {0, 999, 1}, {0, 998, 3},
        {1, 3, 4}, {1, 1, 5}, {1, 500, 6}, {1, 997, 5},
    };
    for (const auto& [second, draw, clip] : cases)
        EXPECT_EQ(clip_for_draw(second ? ClipGroup::second : ClipGroup::first, draw), clip)
            << "draw " << draw;
}

TEST(SoundClips, TheDrawCoversOneTo999)
{
    std::mt19937_64 rng(1234);
    int lowest = 1000, highest = 0;
    for (int i = 0; i < 100000; ++i) {
        const int draw = draw_for_clip(rng);
        lowest = std::min(lowest, draw);
        highest = std::max(highest, draw);
    }
    EXPECT_EQ(lowest, 1);
    EXPECT_EQ(highest, 999);
}

TEST(SoundClips, TheStoredClipsDecodeWholeFromMemory)
{
    // Their lengths as tools/clips/make_clips.sh makes them: 3.1, 2.5, 1.3, 7.0, 2.2, 3.8 s.
    const std::vector<std::pair<int, std::size_t>> clips = {
        {1, 136710}, {2, 110250}, {3, 57330}, {4, 308700}, {5, 97020}, {6, 167580},
    };
    for (const auto& [clip, frames] : clips) {
        EXPECT_GT(clip_bytes(clip).size(), 10000) << "clip " << clip;
        EXPECT_EQ(decoded_clip(clip).size(), frames * kPcmChannels) << "clip " << clip;
    }
}

// Every change of UIAbout's sound_playing, in order.
class FlagRecorder {
public:
    explicit FlagRecorder(UIAbout& about)
    {
        connection_ = QObject::connect(&about, &UIAbout::sound_playingChanged, [this, &about] {
            changes.push_back(about.sound_playing());
        });
    }
    ~FlagRecorder() { QObject::disconnect(connection_); }
    std::vector<bool> changes;

private:
    QMetaObject::Connection connection_;
};

class SoundButton : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.launcher);
        register_handlers(*app.launcher);
    }

    void click() { window->about().play_sound_clicked(); }

    test::TestLauncher app;
    MainWindow* window = app.window;
};

TEST_F(SoundButton, WithoutAnOutputTheFlagRisesAndFallsAndNothingPlays)
{
    test::TempDir nowhere;
    PulseServer deviceless(PulseServer::Output::none);
    std::vector<std::pair<const char*, std::string>> cases = {
        {"no sound server", "unix:" + nowhere.file("none")},
    };
    if (deviceless.failure().empty())
        cases.push_back({"a server without an output device", deviceless.address()});
    for (const auto& [name, address] : cases) {
        SCOPED_TRACE(name);
        test::ScopedEnv env("PULSE_SERVER", address);
        FlagRecorder recorder(window->about());
        click();
        ASSERT_TRUE(wait_until([&] { return recorder.changes.size() >= 2; }));
        test::drain_events();
        EXPECT_EQ(recorder.changes, (std::vector<bool>{true, false}));
    }
}

// With a sound server of the test's own, whose device is held until the players have started.
class SoundButtonWithOutput : public SoundButton {
protected:
    void SetUp() override
    {
        if (!server.failure().empty()) GTEST_SKIP() << server.failure();
        SoundButton::SetUp();
        env.emplace("PULSE_SERVER", server.address());
        recorder.emplace(window->about());
    }

    // Clicks `players` times and waits until each player's stream is there, the device still
    // held, so that none can end yet.
    void start_players(int players)
    {
        server.hold();
        for (int i = 0; i < players; ++i) click();
        ASSERT_TRUE(wait_until([&] { return server.streams() == players; }));
        test::drain_events();
        EXPECT_EQ(recorder->changes, (std::vector<bool>{true})) << "true while the clips play";
        server.release();
    }

    PulseServer server;
    std::optional<test::ScopedEnv> env;
    std::optional<FlagRecorder> recorder;
};

TEST_F(SoundButtonWithOutput, OneActivationPlaysAClipOfEachGroupToItsEndInOrder)
{
    ASSERT_NO_FATAL_FAILURE(start_players(1));
    ASSERT_TRUE(wait_until([&] { return recorder->changes.size() >= 2; }));
    EXPECT_EQ(recorder->changes, (std::vector<bool>{true, false}));

    // What the device played is one clip of the first group, then one of the second, whole.
    std::vector<std::vector<std::int16_t>> played;
    for (int first = 1; first <= 3; ++first) {
        for (int second = 4; second <= 6; ++second) {
            auto both = decoded_clip(first);
            const auto tail = decoded_clip(second);
            both.insert(both.end(), tail.begin(), tail.end());
            played.push_back(PulseServer::without_silence(both));
        }
    }
    const bool matched = wait_until([&] {
        const auto sound = server.sound();
        return std::find(played.begin(), played.end(), sound) != played.end();
    });
    EXPECT_TRUE(matched) << server.sound().size() << " samples played, matching no pair";
}

TEST_F(SoundButtonWithOutput, TwoPlayersAtOnceBothFinishAndTheFlagFallsAtTheFirstEnd)
{
    ASSERT_NO_FATAL_FAILURE(start_players(2));
    ASSERT_TRUE(wait_until([&] { return server.streams() == 0; })) << "both players end";
    ASSERT_TRUE(wait_until([&] { return recorder->changes.size() >= 2; }));
    test::drain_events();
    EXPECT_EQ(recorder->changes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(server.sound().empty());
}

// The launcher as a program, with a sound server that holds what it is given, so that a clip
// stays playing; the child clicks the About page's button and closes once told to.
class SoundPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.failure().empty()) GTEST_SKIP() << server.failure();
        server.hold();
    }

    std::vector<std::string> child_env() const
    {
        return {std::string(test::kLauncherChildVar) + "=app", "VX_TEST_EXE_DIR=" + exe.str(),
                "VX_TEST_CLICK=aboutTab,sound_button", "VX_TEST_CLOSE_WHEN=" + close_marker};
    }
    void close_the_window() const { std::ofstream(close_marker).put('\n'); }

    PulseServer server;
    test::ExeFolder exe;
    const std::string close_marker = exe.file("close");
    // The child takes the environment as it is (a variable added to it would come second).
    test::ScopedEnv env{"PULSE_SERVER", server.address()};
};

TEST_F(SoundPlayer, ClosingTheWindowWhileClipsPlayEndsTheProgramAndTheSound)
{
    test::ChildResult result;
    std::thread child([&] { result = test::run_launcher_child(child_env()); });
    const bool playing = wait_until([&] { return server.streams() == 1; });
    close_the_window();
    child.join();
    ASSERT_TRUE(playing) << result.stderr_text;
    EXPECT_EQ(result.signal, 0) << result.stderr_text;
    EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
    EXPECT_TRUE(wait_until([&] { return server.streams() == 0; })) << "the sound ends with it";
}

// The program starts without the decoder and the sound server's client (they bring a dozen
// libraries along); the first clip loads them.
TEST_F(SoundPlayer, TheSoundLibrariesAreLoadedWhenAClipFirstPlays)
{
    const std::vector<std::string> libraries = {"libmpg123.so", "libpulse-simple.so",
                                                "libpulse.so"};
    const auto loaded = [&](pid_t pid) {
        const std::string maps = test::proc_file(pid, "maps");
        std::vector<std::string> found;
        for (const auto& library : libraries)
            if (maps.find("/" + library) != std::string::npos) found.push_back(library);
        return found;
    };
    std::optional<std::vector<std::string>> at_start, playing;
    const auto result = test::run_launcher_child(child_env(), 120, [&](pid_t pid) {
        // Once the application object has its platform, long before the click.
        if (!at_start && test::proc_file(pid, "maps").find("/platforms/") != std::string::npos)
            at_start = loaded(pid);
        if (at_start && !playing && server.streams() == 1) {
            playing = loaded(pid);
            close_the_window();
        }
    });
    EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
    ASSERT_TRUE(at_start && playing) << result.stderr_text;
    EXPECT_EQ(*at_start, std::vector<std::string>{});
    EXPECT_EQ(*playing, libraries);
}

}  // namespace
}  // namespace vx
