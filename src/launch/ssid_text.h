#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vx {

// The SSID of a text as the window shows it: pairs of hexadecimal digits (either case), the
// first pair being file byte 0; nothing else, not even blanks or "0x". Bytes past the eighth are
// ignored and missing ones are 0, so the empty text is eight zero bytes. nullopt when the text
// is not such a text.
std::optional<std::uint64_t> decode_ssid_text(std::string_view text);

// The manufacturer code for "Generate" from the drop-down's text ("0x1000"): every leading "0x"
// removed, then a hexadecimal 16-bit number with an optional "+". A text that does not parse
// gives 0x0000 (Sony), a code that is not one of 0x0000, 0x0001 and 0x1000 to 0xF000 gives
// 0xFFFF (Generic).
std::uint16_t manufacture_code_from_text(std::string_view text);

// The 8 bytes of the SSID file, file byte 0 being the least significant byte of `raw`.
std::array<std::uint8_t, 8> ssid_file_bytes(std::uint64_t raw);

}  // namespace vx
