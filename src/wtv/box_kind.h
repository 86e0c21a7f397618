#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vx {

// A WebTV box's machine name: "wtv", the iteration (one or more decimal digits, all of them),
// then the kind: "wtv1sony" is iteration "1", kind "sony". The one reading of box names.
struct BoxName {
    std::string_view iteration;
    std::string_view kind;  // may be empty ("wtv12")
};

// nullopt unless the name begins with "wtv" and a digit ("^wtv\d+").
std::optional<BoxName> split_box_name(std::string_view name);
bool is_box_name(std::string_view name);

// "wtv", one or more decimal digits, then exactly `kind`: "^wtv\d+<kind>$".
bool is_box_of_kind(std::string_view box, std::string_view kind);
bool is_dev_box(std::string_view box);
bool is_pal_box(std::string_view box);
// The boxes that take only their own manufacturer's SSID.
bool is_sony_box(std::string_view box);
bool is_phil_box(std::string_view box);

// 0x400000 for dev and PAL boxes, 0x200000 for the others.
std::uint32_t approm_flash_size(std::string_view box);

}  // namespace vx
