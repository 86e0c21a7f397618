/*
 * Tests the PulseAudio playback layer against a test server. ServerEnv points PULSE_SERVER at that
 * server for one scope. ramp makes stereo PCM in which every sample is nonzero and carries a sign.
 * wait_for polls until the server has recorded enough. The tests cover MP3 bytes with no audio,
 * opening with no reachable output, in-order playback of appended buffers, and an error when the
 * server dies mid-play.
 */
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"

namespace {

using vx::PlaybackQueue;
using vx::test::PulseServer;

// Points the audio layer at one server for the scope's life.
class ServerEnv {
public:
    // Any earlier PULSE_SERVER value is kept so the destructor can restore it, or unset the
    // variable if there was none.
    explicit ServerEnv(const std::string& address)
    {
        if (const char* old = std::getenv("PULSE_SERVER")) old_ = old;
        ::setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~ServerEnv()
    {
        if (old_)
            ::setenv("PULSE_SERVER", old_->c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
    }

private:
    std::optional<std::string> old_;
};

// `frames` stereo frames, none of them silent, told apart by `sign` and their place.
std::vector<std::int16_t> ramp(std::size_t frames, int sign)
{
    std::vector<std::int16_t> pcm;
    for (std::size_t i = 0; i < frames; ++i) {
        // Left samples cycle through 1 to 20000 and right samples through 1 to 777, times sign, so
        // no sample is zero and a ramp with sign -1 can be told apart from one with +1.
        pcm.push_back(static_cast<std::int16_t>(sign * (1 + static_cast<int>(i % 20000))));
        pcm.push_back(static_cast<std::int16_t>(-sign * (1 + static_cast<int>(i % 777))));
    }
    return pcm;
}

bool wait_for(const std::function<bool()>& condition)
{
    // Polls every 10 ms and gives up after 60 s, returning false instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(DecodeMp3, BytesWithoutAudioAreAnError)
{
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"empty", {}},
        {"text",
         std::vector<std::uint8_t>(std::begin("not an MP3 stream at all"),
                                   std::end("not an MP3 stream at all"))},
        {"zeros over several reads", std::vector<std::uint8_t>(30000, 0)},
    };
    for (const auto& [name, bytes] : cases) {
        auto pcm = vx::decode_mp3(bytes);
        EXPECT_FALSE(pcm.ok()) << name;
    }
}

TEST(PlaybackQueue, WithoutAnOutputItDoesNotOpen)
{
    vx::test::TempDir nowhere;
    PulseServer deviceless(PulseServer::Output::none);
    std::vector<std::pair<const char*, std::string>> cases = {
        {"no sound server", "unix:" + nowhere.file("none")},
    };
    // The deviceless case is added only if that server started; otherwise only the missing-server
    // path is tried.
    if (deviceless.failure().empty())
        cases.push_back({"a server without an output device", deviceless.address()});
    for (const auto& [name, address] : cases) {
        ServerEnv env(address);
        auto queue = PlaybackQueue::open_default("test");
        EXPECT_FALSE(queue.ok()) << name;
    }
}

TEST(PlaybackQueue, PlaysWhatIsAppendedToItsEndInOrder)
{
    PulseServer server;
    if (!server.failure().empty()) GTEST_SKIP() << server.failure();
    ServerEnv env(server.address());

    // Longer together than the server buffers, so letting the queue go early would cut them.
    const auto first = ramp(3 * vx::kPcmRate, 1);
    const auto second = ramp(vx::kPcmRate / 2, -1);
    {
        auto queue = PlaybackQueue::open_default("test");
        ASSERT_TRUE(queue.ok()) << queue.error().message;
        ASSERT_TRUE(queue->append(first).ok());
        ASSERT_TRUE(queue->append(second).ok());
        ASSERT_TRUE(queue->wait_until_played().ok());
    }
    std::vector<std::int16_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    // The server may still be recording after the queue is gone, so the test waits until it holds
    // at least as many samples and then requires first followed by second exactly.
    ASSERT_TRUE(wait_for([&] { return server.sound().size() >= expected.size(); }))
        << server.sound().size() << " of " << expected.size() << " samples played";
    EXPECT_TRUE(server.sound() == expected);
}

TEST(PlaybackQueue, AnOutputThatGoesAwayEndsThePlayingWithAnError)
{
    PulseServer server;
    if (!server.failure().empty()) GTEST_SKIP() << server.failure();
    ServerEnv env(server.address());
    server.hold();

    // The player sets this on every path; false covers a failed open as well as a failed append or
    // wait.
    std::optional<bool> played;
    std::thread player([&] {
        auto queue = PlaybackQueue::open_default("test");
        if (!queue) {
            played = false;
            return;
        }
        played = queue->append(ramp(10 * vx::kPcmRate, 1)).ok() && queue->wait_until_played().ok();
    });
    // The server is killed only once the player's stream shows up there. connected is asserted
    // after join, because an assertion that returned early would destroy a joinable thread and end
    // the program.
    const bool connected = wait_for([&] { return server.streams() == 1; });
    server.kill();
    player.join();
    ASSERT_TRUE(connected);
    EXPECT_EQ(played, std::optional<bool>(false));
}

}  // namespace
