#include "config/record_arena.h"

#include <cstring>

namespace vx {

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

char* RecordArena::append_text(char*& first, std::size_t n) {
    void* start = first;
    void* at = memory_.extend(texts, start, n, 1);
    if (!at) return nullptr;
    first = static_cast<char*>(start);
    return static_cast<char*>(at);
}

void RecordArena::end_text(OptionalText& member, char* first, std::size_t keep) {
    member.reset();
    if (keep <= OptionalText::kInlineMax) {
        member.assign(std::string_view(first, keep));
        if (first) memory_.cut(texts, first);
        return;
    }
    memory_.cut(texts, first + keep);
    member.point_into_arena(std::string_view(first, keep));
}

void keep_arena(RecordArena* arena) noexcept {
    arena->keepers_.fetch_add(1, std::memory_order_relaxed);
}

void let_go_of_arena(RecordArena* arena) noexcept {
    if (arena->keepers_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete arena;
}

}  // namespace vx
