#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

// Asks the kernel to back with huge pages the heap that malloc fills for the calling thread
// while it builds a large structure out of many small blocks. With the kernel's transparent
// huge pages in "madvise" mode, ordinary 4 KiB pages cost one page fault each, and a structure
// of 75 MB costs more in faults than in building it.
//
// glibc grows its heaps a page or so at a time, and a huge page can only back a range that lies
// whole in an advised, writable mapping. So the advisor makes the rest of the calling thread's
// heap writable at once (a worker thread's heap is one fixed reservation), or, for the main
// heap, has malloc grow it in large steps while the advisor lives. It acts only on memory that
// glibc's malloc shows to be its heap: the malloc the program calls must be glibc's own, the
// block's head must place it in a heap, and a worker heap's own head must agree with the
// kernel's mappings. Where any of this fails (a sanitizer's or another allocator, no transparent
// huge pages) it does nothing: it only ever costs speed.
class HeapAdvisor {
public:
    HeapAdvisor() = default;
    ~HeapAdvisor();
    HeapAdvisor(const HeapAdvisor&) = delete;
    HeapAdvisor& operator=(const HeapAdvisor&) = delete;

    // Call now and then with a block that malloc has just handed this thread, of less than
    // `small_block` bytes (larger ones may be mappings of their own); cheap while the block lies
    // where the last call looked.
    static constexpr std::size_t small_block = 16 * 1024;
    void note(const void* block) {
        const auto at = reinterpret_cast<std::uintptr_t>(block);
        if (at - lo_ >= hi_ - lo_) look(at);
    }

    // Advises one large block, before it is written, that malloc mapped on its own.
    static void advise_block(void* block, std::size_t size);

private:
    void look(std::uintptr_t at);

    std::uintptr_t lo_ = 0;  // the range where the last look found the heap
    std::uintptr_t hi_ = 0;
    bool padded_ = false;    // whether the main heap's growth step was raised
};

// Hands the pages that malloc holds free, in every arena, back to the system. glibc keeps what
// a thread freed in that thread's arena, and a worker that built and dropped a full machine list
// (about 75 MB of small blocks) would otherwise leave the launcher that much larger for good.
void return_free_heap_pages();

}  // namespace vx
