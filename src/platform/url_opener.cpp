/*
 * Builds spawn options naming xdg-open with the URL, then discards the detached spawn's result.
 */
#include "platform/url_opener.h"

namespace vx {

void open_url(const std::string& url, ProcessSpawner& spawner)
{
    SpawnOptions options;
    options.program = "xdg-open";
    options.arguments = {url};
    (void)spawner.spawn_detached(std::move(options));
}

}  // namespace vx
