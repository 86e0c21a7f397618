#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "config/optional_text.h"
#include "config/record_list.h"
#include "platform/arena.h"

namespace vx {

// The memory of the records of one machine list read from MAME: machines, the records in their
// lists, and long texts, each kind in a region of its own (platform/arena.h) so that the list
// being read can grow in one piece. Its address space grows with the list. It lives as long as
// any share of it (KeptArena, config/record_list.h): the reader's while it reads, and each list
// whose elements lie in it (the document's machine list, and every list inside it or moved out
// of it); it is given back whole when the last goes. Only the reader of the list puts records
// here.
class RecordArena {
public:
    enum Region : std::size_t { machines, records, texts, region_count };
    using Run = Arena::Run;

    // A new arena, its one share the caller's, whose memory is taken from `budget` until
    // finish().
    static KeptArena make(MemoryBudget& budget) { return KeptArena(*new RecordArena(budget)); }

    // A default-made T just after `run`, a run of Ts in `region` (an empty run: a new one). The
    // run may move to grow, so the records in it must be plain enough to move as bytes: none
    // points into itself, and nothing outside the run points into it until it is done. Nullptr
    // when the arena can hold no more.
    template <typename T>
    T* append_record(Region region, Run& run)
    {
        void* at = memory_.extend(region, run, sizeof(T), alignof(T));
        if (!at) return nullptr;
        return ::new (at) T();
    }

    // Sets `member` (of a record in this arena) to `text`; false when the arena can hold no
    // more.
    bool set_text(OptionalText& member, std::string_view text);

    // Room for `n` (> 0) more bytes of the text being read, the run `text` (an empty run: a new
    // text), which ends with the bytes given last and may move to grow. Nullptr when the arena
    // can hold no more.
    char* append_text(Run& text, std::size_t n);
    // Ends the text being read (an empty run when nothing was given): `member` gets its first
    // `keep` bytes, and the rest is given back.
    void end_text(OptionalText& member, const Run& text, std::size_t keep);

    // Bytes backed so far: what the arena costs in memory.
    std::size_t backed() const { return memory_.backed(); }

    // The records are all made: the arena stops taking from the budget and gives back what it
    // took, since it may now outlive the reading.
    void finish() { memory_.leave_budget(); }

    // The `count` records made from `first` on, in order, as a list that keeps this arena.
    template <typename T>
    RecordList<T> list(T* first, std::size_t count) noexcept
    {
        return RecordList<T>(first, static_cast<std::uint32_t>(count), KeptArena(*this));
    }

private:
    friend class KeptArena;  // counts the shares
    explicit RecordArena(MemoryBudget& budget) : memory_(region_count, budget) {}

    Arena memory_;
    std::atomic<std::size_t> shares_{0};
};

}  // namespace vx
