/*
 * Places long texts in a RecordArena's texts region and counts the shares that keep an arena
 * alive. Texts of up to 15 bytes go inline in the OptionalText, so only longer ones take arena
 * bytes.
 */
#include "config/record_arena.h"

#include <cstring>

namespace vx {

bool RecordArena::set_text(OptionalText& member, std::string_view text)
{
    // point_into_arena works only from the absent state, so any old text is let go first.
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

char* RecordArena::append_text(Run& text, std::size_t n)
{
    return static_cast<char*>(memory_.extend(texts, text, n, 1));
}

void RecordArena::end_text(OptionalText& member, const Run& text, std::size_t keep)
{
    char* const first = text.first<char>();
    member.reset();
    if (keep <= OptionalText::kInlineMax) {
        member.assign(std::string_view(first, keep));
        // An inline copy needs none of the run, so all of it is given back.
        if (first) memory_.cut(texts, first);
        return;
    }
    // Example: 20 bytes appended and keep 18 gives back the last 2.
    memory_.cut(texts, first + keep);
    member.point_into_arena(std::string_view(first, keep));
}

void KeptArena::keep(RecordArena* arena) noexcept
{
    arena->shares_.fetch_add(1, std::memory_order_relaxed);
}

void KeptArena::let_go(RecordArena* arena) noexcept
{
    // fetch_sub returns the count before; 1 means the last share is going.
    if (arena->shares_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete arena;
}

}  // namespace vx
