/*
 * Checks UTF-8 a piece at a time and writes code points as UTF-8. `feed` keeps its state in the
 * validator between calls (bytes still owed, the allowed range of the next one, and a sticky
 * failure flag), so a sequence split across pieces is checked as if whole. `is_valid_utf8` feeds
 * one whole text, and `append_utf8` goes through `encode_utf8`.
 */
#include "config/utf8.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vx {

void Utf8Validator::feed(const char* data, std::size_t size)
{
    // Once bad, every later piece is ignored.
    if (bad_) return;
    auto p = reinterpret_cast<const std::uint8_t*>(data);
    const std::uint8_t* const end = p + size;
    while (p < end) {
        if (need_ == 0) {
            // Machine lists are almost all ASCII: skip it 64, then eight bytes at a time.
#ifdef __SSE2__
            while (end - p >= 64) {
                const auto* v = reinterpret_cast<const __m128i*>(p);
                const __m128i any =
                    _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                 _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
                // Any byte with its top bit set stops the block skip; the byte loops below then
                // find it.
                if (_mm_movemask_epi8(any)) break;
                p += 64;
            }
#endif
            while (end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, 8);
                if (word & 0x8080808080808080ull) break;
                p += 8;
            }
            while (p < end && *p < 0x80) ++p;
            if (p == end) return;
            const std::uint8_t b = *p++;
            // The range is narrowed only for the first continuation byte after E0, ED, F0 or F4.
            lo_ = 0x80;
            hi_ = 0xBF;
            // C0, C1, stray continuation bytes and F5 and above all fall to the final branch. For
            // example, E0 9F BF is refused because after E0 the next byte must be A0 to BF.
            if (b >= 0xC2 && b <= 0xDF) {
                need_ = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                need_ = 2;
                if (b == 0xE0)
                    lo_ = 0xA0;  // overlong
                else if (b == 0xED)
                    hi_ = 0x9F;  // surrogates
            } else if (b >= 0xF0 && b <= 0xF4) {
                need_ = 3;
                if (b == 0xF0)
                    lo_ = 0x90;  // overlong
                else if (b == 0xF4)
                    hi_ = 0x8F;  // above U+10FFFF
            } else {
                bad_ = true;
                return;
            }
        } else {
            const std::uint8_t b = *p++;
            if (b < lo_ || b > hi_) {
                bad_ = true;
                return;
            }
            // Only the first continuation byte has a narrowed range; the rest take 80 to BF.
            lo_ = 0x80;
            hi_ = 0xBF;
            --need_;
        }
    }
}

std::size_t encode_utf8(char* out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        // For U+00E9: 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | 0x29 = 0xA9.
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

void append_utf8(std::string& out, std::uint32_t cp)
{
    char bytes[4];
    out.append(bytes, encode_utf8(bytes, cp));
}

bool is_valid_utf8(std::string_view text)
{
    Utf8Validator validator;
    validator.feed(text.data(), text.size());
    // `complete` rather than `ok`, so a text that ends inside a sequence fails.
    return validator.complete();
}

}  // namespace vx
