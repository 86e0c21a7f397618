#include "platform/audio.h"

#include <mpg123.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace vx {

namespace {

struct DeleteDecoder {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};
using Decoder = std::unique_ptr<mpg123_handle, DeleteDecoder>;

Error decoder_error(const char* what, mpg123_handle* handle)
{
    return Error{std::string(what) + ": " + mpg123_strerror(handle)};
}

Error pulse_error(const char* what, int code)
{
    return Error{std::string(what) + ": " + pa_strerror(code)};
}

}  // namespace

Result<std::vector<std::int16_t>> decode_mp3(std::span<const std::uint8_t> bytes)
{
    // Needed by libraries older than 1.27, where it is not safe to call from two threads.
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });

    int code = MPG123_OK;
    Decoder decoder(mpg123_new(nullptr, &code));
    if (!decoder)
        return Error{std::string("no MP3 decoder: ") + mpg123_plain_strerror(code)};
    mpg123_handle* mh = decoder.get();
    // Only the layout the output plays; the decoder converts whatever the stream holds.
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (mpg123_format_none(mh) != MPG123_OK
        || mpg123_format(mh, kPcmRate, MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
        return decoder_error("MP3 output format", mh);
    if (mpg123_open_feed(mh) != MPG123_OK)
        return decoder_error("MP3 stream", mh);

    constexpr std::size_t kReadSize = 8192;
    std::vector<std::int16_t> pcm;
    std::int16_t out[8192];
    // Takes out what the bytes fed so far decode to.
    auto drain = [&]() -> Result<void> {
        for (;;) {
            std::size_t done = 0;
            const int rc = mpg123_read(mh, out, sizeof out, &done);
            pcm.insert(pcm.end(), out, out + done / sizeof out[0]);
            if (rc == MPG123_OK || rc == MPG123_NEW_FORMAT)
                continue;
            if (rc == MPG123_NEED_MORE || rc == MPG123_DONE)
                return ok();
            return decoder_error("MP3 decoding", mh);
        }
    };
    for (std::size_t at = 0; at < bytes.size(); at += kReadSize) {
        const std::size_t size = std::min(kReadSize, bytes.size() - at);
        if (mpg123_feed(mh, bytes.data() + at, size) != MPG123_OK)
            return decoder_error("MP3 stream", mh);
        if (auto drained = drain(); !drained)
            return drained.error();
    }
    if (pcm.empty())
        return Error{"no MP3 audio in the data"};
    return pcm;
}

void PlaybackQueue::Close::operator()(pa_simple* stream) const { pa_simple_free(stream); }

Result<PlaybackQueue> PlaybackQueue::open_default(const char* name)
{
    const pa_sample_spec format{PA_SAMPLE_S16NE, kPcmRate, kPcmChannels};
    int code = 0;
    // No server and no device given: the sound server's default output. The server's own
    // buffering (about two seconds) is the queue.
    pa_simple* stream = pa_simple_new(nullptr, "Vexillo", PA_STREAM_PLAYBACK, nullptr, name,
                                      &format, nullptr, nullptr, &code);
    if (!stream)
        return pulse_error("no audio output", code);
    return PlaybackQueue(stream);
}

Result<void> PlaybackQueue::append(std::span<const std::int16_t> pcm)
{
    int code = 0;
    if (!pcm.empty() && pa_simple_write(stream_.get(), pcm.data(), pcm.size_bytes(), &code) < 0)
        return pulse_error("audio output", code);
    return ok();
}

Result<void> PlaybackQueue::wait_until_played()
{
    int code = 0;
    if (pa_simple_drain(stream_.get(), &code) < 0)
        return pulse_error("audio output", code);
    return ok();
}

}  // namespace vx
