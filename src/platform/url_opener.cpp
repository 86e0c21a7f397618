#include "platform/url_opener.h"

namespace vx {

void open_url(const std::string& url, ProcessSpawner& spawner)
{
    SpawnOptions options;
    options.program = "xdg-open";
    options.arguments = {url};
    options.stdin_mode = StdinMode::null_device;
    // Not piped: a browser that the opener starts may keep its streams open for its whole life.
    options.discard_stdout = true;
    options.discard_stderr = true;
    auto child = spawner.spawn(options);
    if (!child)
        return;
    (void)spawner.wait(child->pid);
}

}  // namespace vx
