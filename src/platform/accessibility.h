#pragma once

#include <string_view>

namespace vx {

// Whether the system lets this program send keys to other programs' windows. With `prompt`
// the system may ask the user for that permission on its own; the answer comes at once. A
// question that cannot be asked answers true, so nothing warns about it. X11 has no such
// permission: always true here.
bool accessibility_trusted(bool prompt);

// The console's warning when console input is on and the answer above is false.
inline constexpr std::string_view accessibility_warning =
    " \n \nAccessibility permission not available. Console input wont be available because "
    "there's no permission to communicate with the MAME window. Please go into your settings, "
    "then select 'Privacy & Security', then select 'Accessibility', then give permission to "
    "this application.\n";

}  // namespace vx
