#pragma once

#include <string>

#include "platform/process.h"

namespace vx {

// Hands `url` to the desktop's default handler ("xdg-open", its only argument) and waits until
// the opener has ended. Failures are ignored: the user simply sees nothing happen.
void open_url(const std::string& url, ProcessSpawner& spawner);

}  // namespace vx
