#include "platform/audio.h"

#include <dlfcn.h>
#include <mpg123.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace vx {

namespace {

// The decoder and the sound server's client are loaded when a clip first plays, and kept: the
// program needs them for nothing else, and the client brings a dozen libraries of its own (the
// server's codecs among them) into a process that may never play a sound.
class Library {
public:
    explicit Library(const char* soname) : soname_(soname)
    {
        handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) fail(::dlerror());
    }

    // Sets `function` to the library's function of that name, which the header declares.
    template <typename Function>
    void find(Function*& function, const char* name)
    {
        if (!handle_) return;
        function = reinterpret_cast<Function*>(::dlsym(handle_, name));
        if (!function) fail(std::string("no ") + name);
    }

    // Empty when the library and every function asked for were found.
    const std::string& failure() const { return failure_; }

private:
    void fail(std::string_view why)
    {
        if (failure_.empty())
            failure_ = std::string("cannot load ") + soname_ + ": " + std::string(why);
    }

    const char* soname_;
    void* handle_ = nullptr;
    std::string failure_;
};

// The functions that `find` looks up in the library `soname`, with why they are missing.
template <typename Functions, typename Find>
Functions load(const char* soname, Find find)
{
    Functions functions;
    Library library(soname);
    find(library, functions);
    functions.failure = library.failure();
    return functions;
}

struct Mpg123 {
    decltype(&mpg123_init) init = nullptr;
    decltype(&mpg123_new) make = nullptr;
    decltype(&mpg123_delete) remove = nullptr;
    decltype(&mpg123_param) param = nullptr;
    decltype(&mpg123_format_none) format_none = nullptr;
    decltype(&mpg123_format) format = nullptr;
    decltype(&mpg123_open_feed) open_feed = nullptr;
    decltype(&mpg123_feed) feed = nullptr;
    decltype(&mpg123_read) read = nullptr;
    decltype(&mpg123_strerror) strerror = nullptr;
    decltype(&mpg123_plain_strerror) plain_strerror = nullptr;
    std::string failure;
};

// Loaded (and initialised: before 1.27 that was not safe from two threads) on first use.
const Mpg123& mpg123()
{
    static const Mpg123 loaded = [] {
        auto f = load<Mpg123>("libmpg123.so.0", [](Library& library, Mpg123& f) {
            library.find(f.init, "mpg123_init");
            library.find(f.make, "mpg123_new");
            library.find(f.remove, "mpg123_delete");
            library.find(f.param, "mpg123_param");
            library.find(f.format_none, "mpg123_format_none");
            library.find(f.format, "mpg123_format");
            library.find(f.open_feed, "mpg123_open_feed");
            library.find(f.feed, "mpg123_feed");
            library.find(f.read, "mpg123_read");
            library.find(f.strerror, "mpg123_strerror");
            library.find(f.plain_strerror, "mpg123_plain_strerror");
        });
        if (f.failure.empty()) f.init();
        return f;
    }();
    return loaded;
}

struct PulseSimple {
    decltype(&pa_simple_new) make = nullptr;
    decltype(&pa_simple_free) free = nullptr;
    decltype(&pa_simple_write) write = nullptr;
    decltype(&pa_simple_drain) drain = nullptr;
    decltype(&pa_strerror) strerror = nullptr;  // libpulse's, which libpulse-simple loads
    std::string failure;
};

const PulseSimple& pulse()
{
    static const PulseSimple loaded =
        load<PulseSimple>("libpulse-simple.so.0", [](Library& library, PulseSimple& f) {
            library.find(f.make, "pa_simple_new");
            library.find(f.free, "pa_simple_free");
            library.find(f.write, "pa_simple_write");
            library.find(f.drain, "pa_simple_drain");
            library.find(f.strerror, "pa_strerror");
        });
    return loaded;
}

struct DeleteDecoder {
    void operator()(mpg123_handle* handle) const { mpg123().remove(handle); }
};
using Decoder = std::unique_ptr<mpg123_handle, DeleteDecoder>;

Error decoder_error(const char* what, mpg123_handle* handle)
{
    return Error{std::string(what) + ": " + mpg123().strerror(handle)};
}

Error pulse_error(const char* what, int code)
{
    return Error{std::string(what) + ": " + pulse().strerror(code)};
}

}  // namespace

Result<std::vector<std::int16_t>> decode_mp3(std::span<const std::uint8_t> bytes)
{
    const Mpg123& f = mpg123();
    if (!f.failure.empty()) return Error{"no MP3 decoder: " + f.failure};
    int code = MPG123_OK;
    Decoder decoder(f.make(nullptr, &code));
    if (!decoder) return Error{std::string("no MP3 decoder: ") + f.plain_strerror(code)};
    mpg123_handle* mh = decoder.get();
    // Only the layout the output plays; the decoder converts whatever the stream holds.
    f.param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (f.format_none(mh) != MPG123_OK ||
        f.format(mh, kPcmRate, MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
        return decoder_error("MP3 output format", mh);
    if (f.open_feed(mh) != MPG123_OK) return decoder_error("MP3 stream", mh);

    constexpr std::size_t kReadSize = 8192;
    std::vector<std::int16_t> pcm;
    std::int16_t out[8192];
    // Takes out what the bytes fed so far decode to.
    auto drain = [&]() -> Result<void> {
        for (;;) {
            std::size_t done = 0;
            const int rc = f.read(mh, out, sizeof out, &done);
            pcm.insert(pcm.end(), out, out + done / sizeof out[0]);
            if (rc == MPG123_OK || rc == MPG123_NEW_FORMAT) continue;
            if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) return ok();
            return decoder_error("MP3 decoding", mh);
        }
    };
    for (std::size_t at = 0; at < bytes.size(); at += kReadSize) {
        const std::size_t size = std::min(kReadSize, bytes.size() - at);
        if (f.feed(mh, bytes.data() + at, size) != MPG123_OK)
            return decoder_error("MP3 stream", mh);
        if (auto drained = drain(); !drained) return drained.error();
    }
    if (pcm.empty()) return Error{"no MP3 audio in the data"};
    return pcm;
}

void PlaybackQueue::Close::operator()(pa_simple* stream) const { pulse().free(stream); }

Result<PlaybackQueue> PlaybackQueue::open_default(const char* name)
{
    const PulseSimple& f = pulse();
    if (!f.failure.empty()) return Error{"no audio output: " + f.failure};
    const pa_sample_spec format{PA_SAMPLE_S16NE, kPcmRate, kPcmChannels};
    int code = 0;
    // No server and no device given: the sound server's default output. The server's own
    // buffering (about two seconds) is the queue.
    pa_simple* stream = f.make(nullptr, "Vexillo", PA_STREAM_PLAYBACK, nullptr, name, &format,
                               nullptr, nullptr, &code);
    if (!stream) return pulse_error("no audio output", code);
    return PlaybackQueue(stream);
}

Result<void> PlaybackQueue::append(std::span<const std::int16_t> pcm)
{
    int code = 0;
    if (!pcm.empty() && pulse().write(stream_.get(), pcm.data(), pcm.size_bytes(), &code) < 0)
        return pulse_error("audio output", code);
    return ok();
}

Result<void> PlaybackQueue::wait_until_played()
{
    int code = 0;
    if (pulse().drain(stream_.get(), &code) < 0) return pulse_error("audio output", code);
    return ok();
}

}  // namespace vx
