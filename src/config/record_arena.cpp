#include "config/record_arena.h"

#include <cstring>

namespace vx {

RecordArena* RecordArena::make(std::size_t budget) {
    auto* arena = new RecordArena(budget);
    if (!arena->memory_.ok()) {
        delete arena;
        return nullptr;
    }
    return arena;
}

bool RecordArena::set_text(OptionalText& member, std::string_view text) {
    member.reset();
    if (text.size() <= OptionalText::kInlineMax) {
        member.assign(text);
        return true;
    }
    void* at = memory_.allocate(texts, text.size(), 1);
    if (!at) return false;
    std::memcpy(at, text.data(), text.size());
    member.point_into_arena(std::string_view(static_cast<const char*>(at), text.size()));
    return true;
}

void keep_arena(RecordArena* arena) noexcept {
    arena->keepers_.fetch_add(1, std::memory_order_relaxed);
}

void let_go_of_arena(RecordArena* arena) noexcept {
    if (arena->keepers_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete arena;
}

}  // namespace vx
