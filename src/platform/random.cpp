/*
 * Draws bytes from the OS with getrandom, and gives each thread a 64-bit Mersenne Twister seeded
 * from those bytes on that thread's first call.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vx {

Result<void> os_random_bytes(std::span<std::uint8_t> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        // getrandom can return fewer bytes than asked, so the loop carries on from the count
        // already filled.
        ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return Error{std::strerror(errno)};
        }
        done += static_cast<std::size_t>(got);
    }
    return ok();
}

std::mt19937_64& thread_rng()
{
    // The thread_local initializer runs once per thread, so each thread gets its own seed.
    thread_local std::mt19937_64 rng = [] {
        // Eight 32-bit words, 256 bits in all, go through seed_seq to fill the generator's state.
        std::array<std::uint32_t, 8> seed_words{};
        auto bytes = std::as_writable_bytes(std::span(seed_words));
        auto seeded =
            os_random_bytes(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
        if (!seeded) {
            // Without OS entropy every thread would draw the same names; stop instead.
            std::fprintf(stderr, "failed to seed random generator: %s\n",
                         seeded.error().message.c_str());
            std::abort();
        }
        std::seed_seq seq(seed_words.begin(), seed_words.end());
        return std::mt19937_64(seq);
    }();
    return rng;
}

}  // namespace vx
