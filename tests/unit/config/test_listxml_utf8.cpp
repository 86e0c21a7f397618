/*
 * Feeds a Utf8Validator byte strings whole, one byte at a time and in threes, so that multibyte
 * sequences are cut at each inner point. complete() must give the same verdict every time: true
 * only when all the bytes fed form valid UTF-8 and no sequence is left open.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/utf8.h"

namespace vx {
namespace {

TEST(Utf8Validator, AcceptsWhatUtf8AllowsWhereverTheInputIsCut)
{
    // The NUL case uses the length constructor because a string literal ends at its first NUL
    // byte.
    const struct {
        const char* what;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"ASCII", "plain text, longer than one word of eight bytes", true},
        {"two, three and four bytes", "\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", true},
        {"smallest and largest scalar values",
         std::string("\x00\x7f", 2) + "\xc2\x80\xf4\x8f\xbf\xbf", true},
        {"lone continuation byte", "a\x80", false},
        {"overlong two-byte form", "\xc0\xaf", false},
        {"overlong three-byte form", "\xe0\x80\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
        {"invalid lead byte", "\xff", false},
        {"sequence cut by the end", "ok \xe6\x97", false},
        {"lead byte followed by ASCII", "\xc3(", false},
    };
    for (const auto& c : cases) {
        // For an empty byte string the first size falls back to 1, so the step is never zero.
        for (std::size_t piece :
             {c.bytes.size() ? c.bytes.size() : 1u, std::size_t{1}, std::size_t{3}}) {
            Utf8Validator v;
            for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
                const std::string part = c.bytes.substr(at, piece);
                v.feed(part.data(), part.size());
            }
            EXPECT_EQ(v.complete(), c.valid) << c.what << ", pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace vx
