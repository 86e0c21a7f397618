#pragma once

#include <string>

#include "platform/process.h"

namespace vx {

// Hands `url` to the desktop's default handler ("xdg-open", its only argument), started
// detached: it may run the browser in the foreground for as long as the user keeps it, so
// nothing waits for it. Failures are ignored: the user simply sees nothing happen.
void open_url(const std::string& url, ProcessSpawner& spawner);

}  // namespace vx
