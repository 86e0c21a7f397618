#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// Checks that a byte stream, fed in pieces of any size, is valid UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF). A sequence may be split across pieces.
class Utf8Validator {
public:
    void feed(const char* data, std::size_t size);
    // True while no invalid sequence has been seen.
    bool ok() const { return !bad_; }
    // True when the stream seen so far is valid and does not end inside a sequence.
    bool complete() const { return !bad_ && need_ == 0; }

private:
    bool bad_ = false;
    int need_ = 0;            // continuation bytes still expected
    std::uint8_t lo_ = 0x80;  // allowed range of the next continuation byte
    std::uint8_t hi_ = 0xBF;
};

// The whole text at once.
bool is_valid_utf8(std::string_view text);

// Writes the UTF-8 form of a Unicode scalar value to `out` (room for 4 bytes); its length.
std::size_t encode_utf8(char* out, std::uint32_t code_point);
// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace vx
