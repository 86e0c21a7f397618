#pragma once

#include <string>

#include "platform/result.h"

namespace vx {

// Opens the file at `path` for reading when it is a regular file, and returns its descriptor,
// which the caller closes. Anything else there (a FIFO, a device, a folder, a socket) is refused
// at once: a FIFO nobody writes to would otherwise keep the open, or the read, waiting for ever.
Result<int> open_regular_file(const std::string& path);

}  // namespace vx
