/*
 * Converts between an SSID's text, its 64-bit value and its eight file bytes, and turns the
 * manufacturer drop-down's text into a code. decode_ssid_text and ssid_file_bytes both treat file
 * byte 0 as the least significant byte, so a 16-digit text that is decoded and then written gives
 * back its bytes in the same order.
 */
#include "launch/ssid_text.h"

namespace vx {

namespace {

std::optional<unsigned> hex_digit(char c)
{
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> decode_ssid_text(std::string_view text)
{
    // An odd length, such as "abc", cannot be made of whole pairs.
    if (text.size() % 2 != 0) return std::nullopt;
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto high = hex_digit(text[i]);
        const auto low = hex_digit(text[i + 1]);
        if (!high || !low) return std::nullopt;
        // The whole text must be hexadecimal, but only its first 8 bytes are kept.
        const std::size_t byte = i / 2;
        // Byte i lands at bit 8*i, so "0102" gives 0x0201.
        if (byte < 8) raw |= std::uint64_t{*high << 4 | *low} << (8 * byte);
    }
    return raw;
}

std::uint16_t manufacture_code_from_text(std::string_view text)
{
    while (text.starts_with("0x")) text.remove_prefix(2);
    if (text.starts_with("+")) text.remove_prefix(1);
    std::uint32_t value = 0;
    bool parsed = !text.empty();
    for (char c : text) {
        const auto digit = hex_digit(c);
        if (!digit) {
            parsed = false;
            break;
        }
        value = value << 4 | *digit;
        // Checking after each digit stops a long text before the value can overflow 32 bits.
        if (value > 0xFFFF) {
            parsed = false;
            break;
        }
    }
    if (!parsed) return 0x0000;
    const auto code = static_cast<std::uint16_t>(value);
    // For example, 0x3000 keeps its value because its low 12 bits are zero, while 0x1234 becomes
    // 0xFFFF.
    if (code == 0x0000 || code == 0x0001 || (code & 0x0FFF) == 0) return code;
    return 0xFFFF;
}

std::array<std::uint8_t, 8> ssid_file_bytes(std::uint64_t raw)
{
    std::array<std::uint8_t, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(raw >> (8 * i));
    return bytes;
}

}  // namespace vx
