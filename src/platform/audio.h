#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/result.h"

struct pa_simple;

namespace vx {

// The one PCM layout the audio layer deals in: interleaved 16-bit stereo at 44.1 kHz.
inline constexpr int kPcmRate = 44100;
inline constexpr int kPcmChannels = 2;

// Decodes a whole MP3 stream held in memory, fed to the decoder 8192 bytes at a time. Mono and
// other sample rates come out converted to the layout above. Fails when the bytes hold no audio.
Result<std::vector<std::int16_t>> decode_mp3(std::span<const std::uint8_t> bytes);

// A playback queue on the system's default audio output (the sound server's default sink):
// the PCM appended to it plays in order, at normal speed and full volume. Belongs to one thread;
// letting it go drops what has not played yet.
class PlaybackQueue {
public:
    // Fails at once when there is no sound server or no output device, or the device refuses
    // the stream. `name` is how the sound server lists the stream.
    static Result<PlaybackQueue> open_default(const char* name);

    // Queues `pcm` behind what was appended before; blocks while the output's buffer is full.
    Result<void> append(std::span<const std::int16_t> pcm);
    // Blocks until everything appended has played to its end.
    Result<void> wait_until_played();

private:
    struct Close {
        void operator()(pa_simple* stream) const;
    };
    explicit PlaybackQueue(pa_simple* stream) : stream_(stream) {}
    std::unique_ptr<pa_simple, Close> stream_;
};

}  // namespace vx
