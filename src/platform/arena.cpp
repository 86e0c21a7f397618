#include "platform/arena.h"

#include <sys/mman.h>

namespace vx {

namespace {

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// A reservation without access, aligned to a step so that each backed step can be one huge page.
std::uintptr_t reserve(std::size_t size) {
    const std::size_t padded = size + Arena::step;
    void* raw = ::mmap(nullptr, padded, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
    if (raw == MAP_FAILED) return 0;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t base = round_up(start, Arena::step);
    if (base > start) ::munmap(raw, base - start);
    const std::uintptr_t tail = start + padded - (base + size);
    if (tail) ::munmap(reinterpret_cast<void*>(base + size), tail);
#ifdef MADV_HUGEPAGE
    // Once, for the whole reservation: each part that is backed later inherits the advice.
    ::madvise(reinterpret_cast<void*>(base), size, MADV_HUGEPAGE);
#endif
    return base;
}

}  // namespace

Arena::Arena(std::size_t regions, std::size_t budget) : budget_(budget) {
    if (regions == 0 || regions > max_regions || budget == 0) return;
    const std::size_t size = round_up(budget, step);
    for (; count_ < regions; ++count_) {
        const std::uintptr_t base = reserve(size);
        if (!base) return;
        regions_[count_] = Region{base, base, base, base + size};
    }
    ok_ = true;
}

Arena::~Arena() {
    for (std::size_t i = 0; i < count_; ++i) {
        const Region& r = regions_[i];
        ::munmap(reinterpret_cast<void*>(r.base), r.end - r.base);
    }
}

void* Arena::allocate_backing(Region& r, std::size_t size, std::size_t align) {
    // A region that was never reserved has an empty range and ends up here too.
    const std::uintptr_t at = (r.top + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
    if (at < r.top || at > r.end || size > r.end - at) return nullptr;
    const std::uintptr_t new_end = r.base + round_up(at + size - r.base, step);
    const std::size_t more = new_end - r.backed_end;
    if (more > budget_ - backed_) return nullptr;
    if (::mprotect(reinterpret_cast<void*>(r.backed_end), more, PROT_READ | PROT_WRITE) != 0) {
        return nullptr;
    }
    backed_ += more;
    r.backed_end = new_end;
    r.top = at + size;
    return reinterpret_cast<void*>(at);
}

}  // namespace vx
