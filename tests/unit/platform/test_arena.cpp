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

std::optional<MappingState> mapping_at(const void* p) {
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

TEST(Arena, HandsOutMemoryThatNeverMovesUpToTheBudget) {
    // Two regions share a budget of 8 MiB: allocations of one size follow each other without
    // gaps in each, keep what was written while the regions grow, and stop at the budget.
    Arena arena(2, 8 * MiB);
    ASSERT_TRUE(arena.ok());
    std::vector<std::uint64_t*> firsts(2), lasts(2);
    std::size_t counts[2] = {0, 0};
    for (std::size_t i = 0;; ++i) {
        const std::size_t region = i % 2;
        auto* p = static_cast<std::uint64_t*>(arena.allocate(region, 64, 8));
        if (!p) break;
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
        if (!firsts[region]) firsts[region] = p;
        else ASSERT_EQ(p, lasts[region] + 8) << "allocation " << i;
        for (int w = 0; w < 8; ++w) p[w] = i;
        lasts[region] = p;
        ++counts[region];
    }
    EXPECT_EQ(arena.backed(), 8 * MiB);
    EXPECT_EQ(counts[0] + counts[1], 8 * MiB / 64);
    for (std::size_t region = 0; region < 2; ++region) {
        for (std::size_t k = 0; k < counts[region]; ++k) {
            ASSERT_EQ(firsts[region][8 * k + 7], 2 * k + region) << "region " << region;
        }
    }
    // Past the budget even a byte is refused, in either region, and at any alignment.
    EXPECT_EQ(arena.allocate(0, 1, 1), nullptr);
    EXPECT_EQ(arena.allocate(1, 1, 4096), nullptr);
}

TEST(Arena, IsAdvisedWholeBackedAsItFillsAndGivenBackWhole) {
    const double size_before = status_mb("VmSize");
    const double rss_before = status_mb("VmRSS");
    void* first = nullptr;
    void* later = nullptr;
    {
        Arena arena(1, 1024 * MiB);
        ASSERT_TRUE(arena.ok());
        first = arena.allocate(0, 100, 8);
        ASSERT_NE(first, nullptr);
        std::memset(first, 1, 100);
        // A gigabyte of address space, but only the step just used is memory.
        // The process's own heap may shrink by a few pages meanwhile.
        EXPECT_GE(status_mb("VmSize") - size_before, 1023.0);
        EXPECT_LT(status_mb("VmRSS") - rss_before, 16.0);
        EXPECT_EQ(arena.backed(), Arena::step);

        later = arena.allocate(0, 5 * MiB, 4096);
        ASSERT_NE(later, nullptr);
        const auto backed = mapping_at(first);
        const auto reserved = mapping_at(static_cast<char*>(first) + 512 * MiB);
        ASSERT_TRUE(backed && reserved);
        EXPECT_EQ(backed->perms, "rw-p");
        EXPECT_EQ(reserved->perms, "---p");
        if (std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) {
            EXPECT_TRUE(backed->huge_page_advice);
            EXPECT_TRUE(reserved->huge_page_advice);
        }
    }
    EXPECT_FALSE(mapping_at(first));
    EXPECT_FALSE(mapping_at(later));
    EXPECT_LT(status_mb("VmSize") - size_before, 64.0);
}

}  // namespace
}  // namespace vx
