/*
 * Splits box names of the form "wtv", digits, kind into views of the name, and builds every kind
 * test and the AppROM flash size on that one split.
 */
#include "wtv/box_kind.h"

namespace vx {

std::optional<BoxName> split_box_name(std::string_view name)
{
    constexpr std::string_view prefix = "wtv";
    if (!name.starts_with(prefix)) return std::nullopt;
    std::size_t end = prefix.size();
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    if (end == prefix.size()) return std::nullopt;
    return BoxName{name.substr(prefix.size(), end - prefix.size()), name.substr(end)};
}

bool is_box_name(std::string_view name) { return split_box_name(name).has_value(); }

bool is_box_of_kind(std::string_view box, std::string_view kind)
{
    if (!box.ends_with(kind)) return false;
    // Cutting the kind off the end and then asking for an empty kind means only digits can stand
    // before it: "wtv1sony" leaves "wtv1" and passes, while "wtv1xsony" leaves kind "x" and fails.
    const auto name = split_box_name(box.substr(0, box.size() - kind.size()));
    return name && name->kind.empty();
}

bool is_dev_box(std::string_view box) { return is_box_of_kind(box, "dev"); }
bool is_pal_box(std::string_view box) { return is_box_of_kind(box, "pal"); }
bool is_sony_box(std::string_view box) { return is_box_of_kind(box, "sony"); }
bool is_phil_box(std::string_view box) { return is_box_of_kind(box, "phil"); }

std::uint32_t approm_flash_size(std::string_view box)
{
    return is_dev_box(box) || is_pal_box(box) ? 0x400000 : 0x200000;
}

}  // namespace vx
