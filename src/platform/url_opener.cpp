#include "platform/url_opener.h"

#include "platform/process.h"

namespace vx {

void open_url(const std::string& url)
{
    SpawnOptions options;
    options.program = "xdg-open";
    options.arguments = {url};
    options.stdin_mode = StdinMode::null_device;
    // Not piped: a browser that the opener starts may keep its streams open for its whole life.
    options.discard_stdout = true;
    options.discard_stderr = true;
    auto child = spawn_process(options);
    if (!child)
        return;
    (void)wait_process(child->pid);
}

}  // namespace vx
