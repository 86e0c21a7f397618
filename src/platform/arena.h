#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vx {

// Memory the program maps for itself, for one large structure that is built once and dropped as
// a whole. Each region is one reservation of address space that is backed only as it fills, in
// steps of a huge page, advised for huge pages as a whole and unmapped with the arena; what a
// region hands out never moves, and one region's allocations follow each other without gaps
// when they share a size and alignment. All regions together back at most the budget.
//
// With the kernel's transparent huge pages in "madvise" mode, ordinary 4 KiB pages cost one page
// fault each, and a structure of 70 MB costs more in faults than in building it.
class Arena {
public:
    static constexpr std::size_t max_regions = 4;
    static constexpr std::size_t step = std::size_t{2} << 20;

    // `regions` reservations of the budget each (rounded up to steps). When the system gives no
    // such address space, ok() is false and nothing can be allocated.
    Arena(std::size_t regions, std::size_t budget);
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    bool ok() const { return ok_; }

    // `size` bytes at `align` (a power of two) in region `region`, after what it handed out last;
    // nullptr once the budget would be passed.
    void* allocate(std::size_t region, std::size_t size, std::size_t align) {
        Region& r = regions_[region];
        const std::uintptr_t at = (r.top + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
        if (at <= r.backed_end && size <= r.backed_end - at) {
            r.top = at + size;
            return reinterpret_cast<void*>(at);
        }
        return allocate_backing(r, size, align);
    }

    // Bytes backed over all regions: what the arena may cost in memory.
    std::size_t backed() const { return backed_; }

private:
    struct Region {
        std::uintptr_t base = 0;
        std::uintptr_t top = 0;         // the next byte to hand out
        std::uintptr_t backed_end = 0;  // [base, backed_end) is readable and writable
        std::uintptr_t end = 0;         // of the reservation
    };

    void* allocate_backing(Region& r, std::size_t size, std::size_t align);

    std::array<Region, max_regions> regions_{};
    std::size_t count_ = 0;
    std::size_t budget_ = 0;
    std::size_t backed_ = 0;
    bool ok_ = false;
};

}  // namespace vx
