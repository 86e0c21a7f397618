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
// lists, and long texts, each kind in a region of its own so that the list being read can grow
// in place. It lives as long as any list whose elements lie in it (the document's machine list,
// and every list inside it or moved out of it) and is given back whole when the last goes. Only
// the reader of the list puts records here.
class RecordArena {
public:
    enum Region : std::size_t { machines, records, texts, region_count };

    // A new arena that the caller keeps (let go with let_go_of_arena); nullptr when the system
    // has no address space for it. `budget`: the bytes it may back in all.
    static RecordArena* make(std::size_t budget);

    // A default-made T in `region`, just after the last one made there when that was also a T;
    // nullptr once the budget would be passed.
    template <typename T>
    T* make_record(Region region) {
        void* at = memory_.allocate(region, sizeof(T), alignof(T));
        return at ? ::new (at) T() : nullptr;
    }

    // Bytes backed so far: what the arena costs in memory.
    std::size_t backed() const { return memory_.backed(); }

    // Sets `member` (of a record in this arena) to `text`; false once the budget would be passed.
    bool set_text(OptionalText& member, std::string_view text);

    // The `count` records made from `first` on, in order, as a list that keeps this arena.
    template <typename T>
    RecordList<T> list(T* first, std::size_t count) noexcept {
        keep_arena(this);
        return RecordList<T>(first, static_cast<std::uint32_t>(count), this);
    }

private:
    explicit RecordArena(std::size_t budget) : memory_(region_count, budget) {}
    friend void keep_arena(RecordArena*) noexcept;
    friend void let_go_of_arena(RecordArena*) noexcept;

    Arena memory_;
    std::atomic<std::size_t> keepers_{1};
};

}  // namespace vx
