#pragma once

#include <string>

namespace vx {

// The Python path shown when none is configured: "python", then "python3", along PATH; ""
// when neither is found or the one found lies at a path that is not UTF-8.
std::string find_python_on_path();

}  // namespace vx
