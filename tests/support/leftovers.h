#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vx::test {

// For its life this process takes in whatever its children leave running when they end (it is
// their subreaper), so a test can see what a child left behind. Ends and reaps what is left when
// it goes.
class Leftovers {
public:
    Leftovers();
    ~Leftovers();
    Leftovers(const Leftovers&) = delete;
    Leftovers& operator=(const Leftovers&) = delete;

    // Waits until no process that it took in is still running (those that were just ending
    // end and are reaped); what still runs after `timeout`, as "pid command line" texts.
    std::vector<std::string> still_running(
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
};

}  // namespace vx::test
