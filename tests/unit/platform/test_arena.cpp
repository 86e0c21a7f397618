#include "platform/arena.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "support/child_process.h"
#include "support/proc_status.h"

namespace vx {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// What the kernel says about the mapping that holds `at`, if any: its permissions ("rw-p", ...)
// and whether it was advised to use huge pages.
struct MappingState {
    std::string perms;
    bool huge_page_advice = false;
};

std::optional<MappingState> mapping_at(const void* p)
{
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::optional<MappingState> state;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream fields(line);
        if (fields >> std::hex >> start >> dash >> end && dash == '-') {
            if (state) break;
            if (start <= at && at < end) {
                state.emplace();
                fields >> state->perms;
            }
        } else if (state && line.rfind("VmFlags:", 0) == 0) {
            state->huge_page_advice = line.find(" hg") != std::string::npos;
        }
    }
    return state;
}

using test::status_mb;

// A run of 8-byte words in `region` that holds 0, 1, 2, ... and is grown one word at a time.
struct WordRun {
    Arena::Run run;
    std::size_t words = 0;

    std::uint64_t* first() const { return run.first<std::uint64_t>(); }
    bool grow(Arena& arena, std::size_t region)
    {
        auto* at = static_cast<std::uint64_t*>(arena.extend(region, run, 8, 8));
        if (!at) return false;
        if (at != first() + words) return false;
        *at = words++;
        return true;
    }
    bool intact() const
    {
        const std::uint64_t* w = first();
        for (std::size_t i = 0; i < words; ++i) {
            if (w[i] != i) return false;
        }
        return true;
    }
};

TEST(Arena, RunsStayInOnePieceAndAllElseNeverMoves)
{
    MemoryBudget budget(64 * MiB);
    Arena arena(3, budget);
    // Region 0 holds one run only, which moves whole; region 1 has allocations that never
    // move; region 2 has a few of them and then a run that has to leave them to grow.
    WordRun whole, after_others;
    std::vector<std::pair<std::uint64_t*, std::uint64_t>> fixed;
    for (int i = 0; i < 3; ++i) {
        auto* p = static_cast<std::uint64_t*>(arena.allocate(2, 1000, 8));
        ASSERT_NE(p, nullptr);
        *p = 7000 + i;
        fixed.emplace_back(p, 7000 + i);
    }
    for (std::size_t i = 0; i < 2 * 1024 * 1024; ++i) {
        ASSERT_TRUE(whole.grow(arena, 0)) << i;
        if (i % 2 == 0) {
            ASSERT_TRUE(after_others.grow(arena, 2)) << i;
        }
        if (i % 1024 == 0) {
            auto* p = static_cast<std::uint64_t*>(arena.allocate(1, 64, 64));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
            *p = i;
            fixed.emplace_back(p, i);
        }
    }
    EXPECT_TRUE(whole.intact());
    EXPECT_TRUE(after_others.intact());
    for (const auto& [p, value] : fixed) ASSERT_EQ(*p, value);
    EXPECT_EQ(budget.held(), arena.backed());

    // A run cut short goes on from where it was cut.
    char* text = nullptr;
    Arena::Run start;
    text = static_cast<char*>(arena.extend(2, start, 10, 1));
    ASSERT_NE(text, nullptr);
    std::memcpy(text, "0123456789", 10);
    arena.cut(2, text + 4);
    char* more = static_cast<char*>(arena.extend(2, start, 3, 1));
    ASSERT_EQ(more, start.first<char>() + 4);
    std::memcpy(more, "abc", 3);
    EXPECT_EQ(std::string(start.first<char>(), 7), "0123abc");

    // Up to the budget, and not a byte past it, in any region.
    while (arena.allocate(1, 4096, 4096)) {
    }
    EXPECT_TRUE(budget.refused());
    EXPECT_LE(arena.backed(), 64 * MiB);
    EXPECT_GT(arena.backed(), 60 * MiB);
    EXPECT_EQ(budget.held(), arena.backed());
    EXPECT_EQ(arena.allocate(0, 1, 1), nullptr);
    EXPECT_FALSE(whole.grow(arena, 0));
    for (const auto& [p, value] : fixed) ASSERT_EQ(*p, value);

    // Finished, it holds nothing of the budget, and takes nothing more.
    arena.leave_budget();
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_EQ(arena.allocate(1, 1, 1), nullptr);
}

TEST(Arena, ReservesWhatItHoldsAdvisedAndGivesItBackWhole)
{
    const double size_before = status_mb("VmSize");
    void* first = nullptr;
    void* middle = nullptr;
    {
        MemoryBudget budget(1024 * MiB);
        Arena arena(3, budget);
        EXPECT_EQ(arena.reserved(), 0u);
        first = arena.allocate(0, 100, 8);
        ASSERT_NE(first, nullptr);
        std::memset(first, 1, 100);
        // One step of one region, not the budget's gigabyte.
        EXPECT_EQ(arena.reserved(), Arena::step);
        EXPECT_EQ(arena.backed(), Arena::step);
        EXPECT_LT(status_mb("VmSize") - size_before, 8.0);

        // A run of 100 MiB reserves in proportion to it, backed as it fills.
        WordRun run;
        while (run.words < 100 * MiB / 8) ASSERT_TRUE(run.grow(arena, 1));
        EXPECT_TRUE(run.intact());
        EXPECT_LE(arena.reserved(), 2 * 100 * MiB + 4 * Arena::step);
        EXPECT_LE(arena.backed(), 100 * MiB + 2 * Arena::step);
        EXPECT_LT(status_mb("VmSize") - size_before, 2 * 100.0 + 16);

        char* const start = reinterpret_cast<char*>(run.first());
        middle = start + 50 * MiB;
        const auto backed = mapping_at(middle);
        const auto reserved = mapping_at(start + 100 * MiB + Arena::step);
        ASSERT_TRUE(backed && reserved);
        EXPECT_EQ(backed->perms, "rw-p");
        EXPECT_EQ(reserved->perms, "---p");
        if (std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) {
            EXPECT_TRUE(backed->huge_page_advice);
            EXPECT_TRUE(reserved->huge_page_advice);
            EXPECT_TRUE(mapping_at(first)->huge_page_advice);
        }
    }
    EXPECT_FALSE(mapping_at(first));
    EXPECT_FALSE(mapping_at(middle));
    EXPECT_LT(status_mb("VmSize") - size_before, 8.0);
}

TEST(Arena, UnderAnAddressSpaceLimitARunGrowsUntilTheSystemGivesNoMore)
{
    // Under `ulimit -v` a run takes what address space is left, not only blocks twice the last
    // (which would stop it at 64 MiB here), and then is refused without harm. While it moves,
    // its old and its new block are both mapped.
    if (status_mb("VmSize") > 512) GTEST_SKIP() << "the address space is already that large";
    const auto limit = static_cast<rlim_t>((status_mb("VmSize") + 160) * MiB);
    const auto outcome = test::run_in_child([&] {
        const rlimit as{limit, limit};
        if (::setrlimit(RLIMIT_AS, &as) != 0) return false;
        MemoryBudget budget(1024 * MiB);
        Arena arena(1, budget);
        WordRun run;
        while (run.grow(arena, 0)) {
        }
        return run.intact() && run.words * 8 > 70 * MiB && budget.refused() &&
            budget.held() == arena.backed();
    });
    EXPECT_TRUE(outcome.ok()) << outcome.describe();
}

}  // namespace
}  // namespace vx
