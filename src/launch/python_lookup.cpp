#include "launch/python_lookup.h"

#include "config/utf8.h"
#include "platform/path_lookup.h"

namespace vx {

std::string find_python_on_path()
{
    // A "python" found at a path that is not UTF-8 gives no path at all.
    if (auto found = find_on_path("python")) return is_valid_utf8(*found) ? *found : std::string();
    if (auto found = find_on_path("python3")) return is_valid_utf8(*found) ? *found : std::string();
    return "";
}

}  // namespace vx
