#include "platform/heap_advice.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/sanitizers.h"

namespace vx {
namespace {

constexpr std::uintptr_t kArenaHeap = std::uintptr_t{64} << 20;

// What the kernel says about the mapping that holds `at`: its permissions ("rw-p", ...) and
// whether it was advised to use huge pages.
struct MappingState {
    std::string perms;
    bool huge_page_advice = false;
    bool main_heap = false;  // "[heap]"
    bool operator==(const MappingState&) const = default;
};

void PrintTo(const MappingState& s, std::ostream* os) {
    *os << s.perms << (s.huge_page_advice ? " advised" : "");
}

MappingState mapping_at(std::uintptr_t at) {
    std::ifstream smaps("/proc/self/smaps");
    MappingState state;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream fields(line);
        if (fields >> std::hex >> start >> dash >> end && dash == '-') {
            if (inside) break;
            inside = start <= at && at < end;
            if (inside) {
                fields >> state.perms;
                state.main_heap = line.find("[heap]") != std::string::npos;
            }
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            state.huge_page_advice = line.find(" hg") != std::string::npos;
        }
    }
    return state;
}

// A reservation the size of an arena's heap, aligned as one, with its first MiB writable: what
// a further arena's heap looks like from outside, but not made by malloc.
class FakeReserve {
public:
    FakeReserve() {
        raw_ = ::mmap(nullptr, 2 * kArenaHeap, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw_ == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = (reinterpret_cast<std::uintptr_t>(raw_) + kArenaHeap - 1) & ~(kArenaHeap - 1);
        if (::mprotect(reinterpret_cast<void*>(base_), 1 << 20, PROT_READ | PROT_WRITE) != 0)
            throw std::runtime_error("mprotect failed");
    }
    ~FakeReserve() { ::munmap(raw_, 2 * kArenaHeap); }

    std::uintptr_t base() const { return base_; }
    std::uintptr_t block() const { return base_ + 0x10010; }
    void put(std::uintptr_t at, std::size_t value) {
        std::memcpy(reinterpret_cast<void*>(at), &value, sizeof value);
    }

private:
    void* raw_ = nullptr;
    std::uintptr_t base_ = 0;
};

TEST(HeapAdvisor, LeavesAloneWhatIsNotGlibcsHeap) {
    // Reservations of another allocator (a sanitizer's, for one) can look like an arena's heap
    // from /proc/self/maps; the advisor must change nothing in them.
    const struct {
        const char* what;
        std::function<void(FakeReserve&)> fill;
    } cases[] = {
        {"nothing written", [](FakeReserve&) {}},
        {"a block head that claims a further arena, no heap head",
         [](FakeReserve& r) { r.put(r.block() - 8, 0x55 | 0x4 | 0x1); }},
        {"a heap head that disagrees with the mapping",
         [](FakeReserve& r) {
             r.put(r.block() - 8, 0x55 | 0x4 | 0x1);
             r.put(r.base(), r.base() + 0x900);     // the arena
             r.put(r.base() + 16, 2 << 20);         // in use
             r.put(r.base() + 24, 2 << 20);         // writable, but only 1 MiB is
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeReserve reserve;
        c.fill(reserve);
        const MappingState writable = mapping_at(reserve.block());
        const MappingState reserved = mapping_at(reserve.base() + (2 << 20));
        ASSERT_EQ(reserved.perms, "---p");
        {
            HeapAdvisor advisor;
            advisor.note(reinterpret_cast<void*>(reserve.block()));
            HeapAdvisor::advise_block(reinterpret_cast<void*>(reserve.block()), 4 << 20);
        }
        EXPECT_EQ(mapping_at(reserve.block()), writable);
        EXPECT_EQ(mapping_at(reserve.base() + (2 << 20)), reserved);
        EXPECT_EQ(mapping_at(reserve.base() + kArenaHeap - 4096), reserved);
    }
}

TEST(HeapAdvisor, OpensAWorkerThreadsHeapThatGlibcReports) {
    // A worker's blocks come from a further arena, whose heap is opened whole and advised.
    if (!test::kGlibcMalloc) GTEST_SKIP() << "needs glibc's own malloc";
    std::uintptr_t block = 0;
    MappingState rest;
    bool in_main_heap = false;
    std::thread([&] {
        void* p = std::malloc(64);
        block = reinterpret_cast<std::uintptr_t>(p);
        in_main_heap = mapping_at(block).main_heap;
        HeapAdvisor advisor;
        advisor.note(p);
        rest = mapping_at((block & ~(kArenaHeap - 1)) + kArenaHeap - 4096);
        std::free(p);
    }).join();
    if (in_main_heap) GTEST_SKIP() << "malloc serves this worker from the main heap (MALLOC_ARENA_MAX?)";
    EXPECT_EQ(rest.perms, "rw-p");
}

}  // namespace
}  // namespace vx
