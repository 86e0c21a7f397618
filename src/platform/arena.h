#pragma once

// The memory of an Arena (below), for one large structure that is built once and dropped whole:
//
//   region 0  [retired][retired  ][current block: handed out | the run -> | backed | reserved ]
//   region 1  [current block ... ]
//
// - Regions, up to max_regions: each a line of blocks of address space. A region's first block
//   is one step (2 MiB, a huge page) and each next one twice its last (under an address-space
//   limit, the least that fits when twice does not), so the address space grows with what the
//   structure holds.
// - Blocks are reserved without access, advised for huge pages once as a whole, and backed
//   (made readable and writable, and taken from the budget) a step at a time as they fill.
// - What the arena hands out never moves, except the run: the allocations that a caller is
//   still growing at the end of a region's current block (a list, a text), which an Arena::Run
//   follows. When the block is full the run moves whole to the region's next block: its pages
//   remapped where it fills its block alone, copied otherwise.
// - Retired blocks: those a region has left for a newer one. They keep what they hold (their
//   backed steps up to the run that moved out; the rest is unmapped) until the arena goes; at
//   most max_retired_blocks of them over all regions, past which the arena grows no more.
// All is unmapped with the arena.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

namespace vx {

// Bytes that the holders of one structure may hold between them, at most `limit` at once. Each
// takes before it grows, its old and its new memory together while it moves, and gives back
// what it lets go of. For one thread at a time.
class MemoryBudget {
public:
    static constexpr std::size_t unlimited = SIZE_MAX / 4;

    explicit MemoryBudget(std::size_t limit) : limit_(std::min(limit, unlimited)) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    bool take(std::size_t bytes)
    {
        if (bytes > limit_ - held_) {
            refused_ = true;
            return false;
        }
        held_ += bytes;
        return true;
    }
    void give(std::size_t bytes) { held_ -= bytes; }
    // What the holders could not have (more than the limit, or more than the system gives).
    void refuse() { refused_ = true; }

    std::size_t limit() const { return limit_; }
    std::size_t held() const { return held_; }
    // Whether a holder was refused: the structure would have held more than it may.
    bool refused() const { return refused_; }

    // Makes `buffer` (a std::string or a std::vector) able to hold `n` elements without growing
    // by itself; `charged` is what this budget holds for it. False, with the buffer as it was,
    // when that would pass the limit or the system has no memory for it.
    template <typename Buffer>
    bool reserve(Buffer& buffer, std::size_t n, std::size_t& charged)
    {
        if (n <= buffer.capacity()) return true;
        constexpr std::size_t element = sizeof(typename Buffer::value_type);
        if (n > limit_ / element) {
            refuse();
            return false;
        }
        // At least doubled, so that a string too allocates exactly what is asked for.
        const std::size_t want = std::max(n, std::min(2 * buffer.capacity(), limit_ / element));
        if (!take(want * element)) return false;
        try {
            buffer.reserve(want);
        } catch (const std::bad_alloc&) {
            give(want * element);
            refuse();
            return false;
        }
        give(charged);
        held_ += buffer.capacity() * element - want * element;
        charged = buffer.capacity() * element;
        return true;
    }
    // Empties `buffer` and gives back its memory.
    template <typename Buffer>
    void release(Buffer& buffer, std::size_t& charged)
    {
        buffer = Buffer();
        give(charged);
        charged = 0;
    }

private:
    std::size_t limit_;
    std::size_t held_ = 0;
    bool refused_ = false;
};

// Memory the program maps for itself, laid out as the map above says. The run stays in one
// piece and moves as bytes, so what lies in it must not point into itself.
//
// With the kernel's transparent huge pages in "madvise" mode, ordinary 4 KiB pages cost one page
// fault each, and a structure of 70 MB costs more in faults than in building it.
class Arena {
public:
    static constexpr std::size_t max_regions = 4;
    static constexpr std::size_t step = std::size_t{2} << 20;
    // A region retires a block each time it outgrows one, and blocks double: ten for a region
    // that grows to 2 GiB. Only blocks of the least size (under an address-space limit) come
    // near the cap; past it the arena refuses to grow, as when the system gives no more.
    static constexpr std::size_t max_retired_blocks = 64;

    // Where a run of allocations that its caller is still growing starts now (it may move).
    // Empty before its first allocation; a new Run starts a new run.
    class Run {
    public:
        template <typename T = void>
        T* first() const noexcept
        {
            return static_cast<T*>(first_);
        }

    private:
        friend class Arena;
        void* first_ = nullptr;
    };

    // Reserves nothing yet. What it backs is taken from `budget`, until leave_budget().
    Arena(std::size_t regions, MemoryBudget& budget);
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // `size` (> 0) bytes at `align` (a power of two up to a step) in `region`, memory that never
    // moves. Nullptr once the budget refuses or the system gives no more address space.
    void* allocate(std::size_t region, std::size_t size, std::size_t align)
    {
        Run alone;
        return extend(region, alone, size, align);
    }

    // As allocate(), just after the region's last allocation, which ends `run` (an empty one:
    // this allocation starts it). To make room the run may move, byte for byte, to a block of
    // its own: `run` then says where it starts now. So what lies in it must not point into
    // itself.
    void* extend(std::size_t region, Run& run, std::size_t size, std::size_t align)
    {
        Block& b = regions_[region];
        const std::uintptr_t at = (b.top + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
        if (at <= b.backed_end && size <= b.backed_end - at) {
            b.top = at + size;
            if (!run.first_) run.first_ = reinterpret_cast<void*>(at);
            return reinterpret_cast<void*>(at);
        }
        return grow(b, run, size, align);
    }

    // Shortens the region's last run: it now ends at `end`, which lies in it.
    void cut(std::size_t region, void* end)
    {
        regions_[region].top = reinterpret_cast<std::uintptr_t>(end);
    }

    // Gives back to the budget what was taken from it, and takes nothing more: the structure is
    // finished (and may outlive the budget).
    void leave_budget();

    // Bytes backed over all regions: what the arena may cost in memory.
    std::size_t backed() const { return backed_; }
    // Bytes of address space it holds.
    std::size_t reserved() const { return reserved_; }

private:
    struct Block {
        std::uintptr_t base = 0;
        std::uintptr_t top = 0;         // the next byte to hand out
        std::uintptr_t backed_end = 0;  // [base, backed_end) is readable and writable
        std::uintptr_t end = 0;         // of the reservation
    };
    // A retired block: what is kept of it.
    struct Span {
        std::uintptr_t base = 0;
        std::size_t size = 0;
    };

    void* grow(Block& b, Run& run, std::size_t size, std::size_t align);
    bool move_to_new_block(Block& b, Run& run, std::size_t size, std::size_t align);
    void unmap(std::uintptr_t at, std::size_t size);

    std::array<Block, max_regions> regions_{};
    std::array<Span, max_retired_blocks> retired_{};
    std::size_t retired_count_ = 0;
    std::size_t count_ = 0;
    MemoryBudget* budget_;
    std::size_t backed_ = 0;
    std::size_t reserved_ = 0;
};

}  // namespace vx
