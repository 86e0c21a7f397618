#include "platform/arena.h"

#include <sys/mman.h>

#include <cassert>
#include <cstring>

namespace vx {

namespace {

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

std::uintptr_t align_up(std::uintptr_t at, std::size_t align)
{
    return (at + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
}

void* pointer(std::uintptr_t at) { return reinterpret_cast<void*>(at); }

// A reservation without access, aligned to a step so that each backed step can be one huge page;
// 0 when the system gives no such address space.
std::uintptr_t reserve(std::size_t size)
{
    const std::size_t padded = size + Arena::step;
    void* raw =
        ::mmap(nullptr, padded, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) return 0;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t base = align_up(start, Arena::step);
    if (base > start) ::munmap(raw, base - start);
    const std::uintptr_t tail = start + padded - (base + size);
    if (tail) ::munmap(pointer(base + size), tail);
#ifdef MADV_HUGEPAGE
    // Once, for the whole reservation: each part that is backed later inherits the advice.
    ::madvise(pointer(base), size, MADV_HUGEPAGE);
#endif
    return base;
}

}  // namespace

Arena::Arena(std::size_t regions, MemoryBudget& budget)
    : count_(std::min(regions, max_regions)), budget_(&budget)
{}

Arena::~Arena()
{
    leave_budget();
    for (std::size_t i = 0; i < count_; ++i) {
        const Block& b = regions_[i];
        if (b.base) unmap(b.base, b.end - b.base);
    }
    for (std::size_t i = 0; i < retired_count_; ++i) unmap(retired_[i].base, retired_[i].size);
}

void Arena::leave_budget()
{
    if (!budget_) return;
    budget_->give(backed_);
    budget_ = nullptr;
}

void Arena::unmap(std::uintptr_t at, std::size_t size)
{
    if (!size) return;
    ::munmap(pointer(at), size);
    reserved_ -= size;
}

void* Arena::grow(Block& b, Run& run, std::size_t size, std::size_t align)
{
    assert(align <= step && (align & (align - 1)) == 0);
    if (!budget_ || static_cast<std::size_t>(&b - regions_.data()) >= count_) return nullptr;
    std::uintptr_t at = align_up(b.top, align);
    if (!b.base || at > b.end || size > b.end - at) {
        if (!move_to_new_block(b, run, size, align)) return nullptr;
        at = align_up(b.top, align);
    }
    if (at + size > b.backed_end) {
        const std::uintptr_t new_end = b.base + round_up(at + size - b.base, step);
        const std::size_t more = new_end - b.backed_end;
        if (!budget_->take(more)) return nullptr;
        if (::mprotect(pointer(b.backed_end), more, PROT_READ | PROT_WRITE) != 0) {
            budget_->give(more);
            budget_->refuse();
            return nullptr;
        }
        backed_ += more;
        b.backed_end = new_end;
    }
    b.top = at + size;
    if (!run.first_) run.first_ = pointer(at);
    return pointer(at);
}

// A new block for the region, twice its last (or what the run and `size` need, when the system
// gives no more), with the run moved into it.
bool Arena::move_to_new_block(Block& b, Run& moving, std::size_t size, std::size_t align)
{
    const auto run = reinterpret_cast<std::uintptr_t>(moving.first_);
    const std::size_t run_bytes = run ? b.top - run : 0;
    if (!run_bytes) moving.first_ = nullptr;
    const std::size_t offset = run_bytes ? align_up(b.top, align) - run : 0;
    const std::size_t limit = budget_->limit();
    if (size > limit || offset > limit - size) {
        budget_->refuse();
        return false;
    }
    if (retired_count_ == max_retired_blocks) {
        budget_->refuse();
        return false;
    }
    const std::size_t need = round_up(offset + size, step);
    const std::size_t last = b.base ? b.end - b.base : 0;
    std::size_t size_of_new =
        std::max(need, std::min(last ? 2 * last : step, round_up(limit, step)));
    std::uintptr_t base = reserve(size_of_new);
    if (!base && size_of_new > need) base = reserve(size_of_new = need);
    if (!base) {
        budget_->refuse();
        return false;
    }
    reserved_ += size_of_new;
    Block fresh{base, base, base, base + size_of_new};

    if (run_bytes) {
        bool moved = false;
#ifdef MREMAP_FIXED
        if (run == b.base) {
            // The run is all that the block holds: its pages move as they are, not copied, and
            // keep their huge pages since both ends are aligned to a step.
            const std::size_t len = b.backed_end - b.base;
            if (::mremap(pointer(b.base), len, len, MREMAP_MAYMOVE | MREMAP_FIXED, pointer(base)) !=
                MAP_FAILED) {
                moved = true;
                reserved_ -= len;
                unmap(b.backed_end, b.end - b.backed_end);
                fresh.backed_end = base + len;
            }
        }
#endif
        if (!moved) {
            // Copied; the old block then keeps only the steps before the run.
            const std::size_t backing = round_up(run_bytes, step);
            if (!budget_->take(backing)) {
                unmap(base, size_of_new);
                return false;
            }
            if (::mprotect(pointer(base), backing, PROT_READ | PROT_WRITE) != 0) {
                budget_->give(backing);
                unmap(base, size_of_new);
                budget_->refuse();
                return false;
            }
            backed_ += backing;
            fresh.backed_end = base + backing;
            std::memcpy(pointer(base), pointer(run), run_bytes);
            const std::uintptr_t keep_end = b.base + round_up(run - b.base, step);
            if (b.backed_end > keep_end) {
                budget_->give(b.backed_end - keep_end);
                backed_ -= b.backed_end - keep_end;
            }
            unmap(keep_end, b.end - keep_end);
            if (keep_end > b.base) retired_[retired_count_++] = {b.base, keep_end - b.base};
        }
        fresh.top = base + run_bytes;
        moving.first_ = pointer(base);
    } else if (b.base) {
        // Nothing moves: the old block keeps what it backed, and gives back the rest.
        unmap(b.backed_end, b.end - b.backed_end);
        if (b.backed_end > b.base) retired_[retired_count_++] = {b.base, b.backed_end - b.base};
    }
    b = fresh;
    return true;
}

}  // namespace vx
