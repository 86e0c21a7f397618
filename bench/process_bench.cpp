// The cost of a kept start (a program below a keeper of its own, as MAME runs) against a plain
// one: the time from spawn() until the program runs, and until it has ended and been reaped;
// and the memory of a keeper.
//
//   process_bench [RUNS]     (default 200)

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/proc_status.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double percentile90(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() * 9 / 10];
}

// The resident memory of a process in kB, from /proc/<pid>/status.
long rss_kb(pid_t pid)
{
    const std::string status = vx::test::proc_file(pid, "status");
    const auto at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    vx::ProcessSpawner spawner;
    for (const bool kept : {false, true}) {
        std::vector<double> started_ms;
        std::vector<double> reaped_ms;
        for (int i = 0; i < runs; ++i) {
            vx::SpawnOptions options;
            options.program = "true";
            options.keep_tree = kept;
            const auto begin = Clock::now();
            auto child = spawner.spawn(options);
            const auto started = Clock::now();
            if (!child) {
                std::fprintf(stderr, "run %d: %s\n", i, child.error().message.c_str());
                return 1;
            }
            if (const auto waited = spawner.wait(child->handle()); !waited) {
                std::fprintf(stderr, "run %d: %s\n", i, waited.error().message.c_str());
                return 1;
            }
            const auto reaped = Clock::now();
            started_ms.push_back(
                std::chrono::duration<double, std::milli>(started - begin).count());
            reaped_ms.push_back(std::chrono::duration<double, std::milli>(reaped - begin).count());
        }
        std::printf("%s runs=%d started_ms median=%.3f p90=%.3f reaped_ms median=%.3f p90=%.3f\n",
                    kept ? "kept " : "plain", runs, median(started_ms), percentile90(started_ms),
                    median(reaped_ms), percentile90(reaped_ms));
    }
    vx::SpawnOptions sleeper;
    sleeper.program = "sleep";
    sleeper.arguments = {"30"};
    sleeper.keep_tree = true;
    auto child = spawner.spawn(sleeper);
    if (!child) return 1;
    std::printf("keeper rss_kb=%ld (this process: %ld)\n", rss_kb(child->keeper),
                rss_kb(::getpid()));
    spawner.end_all();
    return 0;
}
