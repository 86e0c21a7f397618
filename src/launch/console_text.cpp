/*
 * Converts one read of a MAME stream into UTF-8 text, encoding bytes from 0x80 to 0xFF as two-byte
 * sequences.
 */
#include "launch/console_text.h"

namespace vx {

std::string ConsoleStreamFilter::text_for(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool line_end = b == '\r' || b == '\n';
        const bool pair =
            pairs_ && line_end && (previous_ == '\r' || previous_ == '\n') && b != previous_;
        // previous_ is updated even for a dropped byte, so "\r\n\r\n" on the output stream becomes
        // just "\r".
        previous_ = b;
        if (pair) continue;
        if (b < 0x80) {
            text += c;
        } else {
            // For example, 0xE9 becomes 0xC3 0xA9.
            text += static_cast<char>(0xC0 | (b >> 6));
            text += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return text;
}

}  // namespace vx
