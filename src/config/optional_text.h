#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

class RecordArena;

// An optional UTF-8 text in 16 bytes: absent, or a text of any length (absent is not the empty
// text). A full machine list holds some two million of them, so the size matters: as a
// std::optional<std::string> each took 40 bytes. Texts of up to 15 bytes sit inside the value;
// longer ones in a block of their own, or, in the records of a machine list read from MAME, in
// the list's arena (config/record_arena.h). A plain value: a copy copies the text, and so does a
// move of a text that lies in an arena, so no value outside the arena ever points into it.
class OptionalText {
public:
    OptionalText() noexcept { tag() = kAbsent; }
    OptionalText(std::nullopt_t) noexcept : OptionalText() {}
    OptionalText(std::string_view text) { set(text); }
    OptionalText(const char* text) : OptionalText(std::string_view(text)) {}
    OptionalText(const std::string& text) : OptionalText(std::string_view(text)) {}
    OptionalText(const std::optional<std::string>& text) : OptionalText()
    {
        if (text) set(*text);
    }

    OptionalText(const OptionalText& other) : OptionalText()
    {
        if (other.has_value()) set(*other);
    }
    OptionalText(OptionalText&& other) noexcept { take(other); }
    OptionalText& operator=(const OptionalText& other)
    {
        if (this != &other) {
            if (other.has_value())
                assign(*other);
            else
                reset();
        }
        return *this;
    }
    OptionalText& operator=(OptionalText&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    OptionalText& operator=(std::string_view text)
    {
        assign(text);
        return *this;
    }
    OptionalText& operator=(const char* text) { return *this = std::string_view(text); }
    OptionalText& operator=(const std::string& text) { return *this = std::string_view(text); }
    OptionalText& operator=(std::nullopt_t) noexcept
    {
        reset();
        return *this;
    }
    ~OptionalText() { release(); }

    bool has_value() const noexcept { return tag() != kAbsent; }
    explicit operator bool() const noexcept { return has_value(); }

    // The text; only when present.
    std::string_view operator*() const noexcept
    {
        const std::uint8_t t = tag();
        if (t == kHeap || t == kArena) return {heap_data(), heap_size()};
        return {reinterpret_cast<const char*>(bytes_), t == kAbsent ? 0u : t};
    }
    std::string_view value() const
    {
        if (!has_value()) throw std::bad_optional_access();
        return **this;
    }
    std::string value_or(std::string_view fallback) const
    {
        return std::string(has_value() ? **this : fallback);
    }
    std::optional<std::string> to_optional() const
    {
        if (!has_value()) return std::nullopt;
        return std::string(**this);
    }

    struct Arrow {
        std::string_view text;
        const std::string_view* operator->() const noexcept { return &text; }
    };
    Arrow operator->() const noexcept { return {**this}; }

    void reset() noexcept
    {
        release();
        tag() = kAbsent;
    }
    void assign(std::string_view text)
    {
        // Built aside first: `text` may lie in this value's own block.
        OptionalText next(text);
        *this = std::move(next);
    }

    friend bool operator==(const OptionalText& a, const OptionalText& b) noexcept
    {
        if (a.has_value() != b.has_value()) return false;
        return !a.has_value() || *a == *b;
    }
    friend bool operator==(const OptionalText& a, std::string_view b) noexcept
    {
        return a.has_value() && *a == b;
    }
    friend bool operator==(const OptionalText& a, const char* b) noexcept
    {
        return a == std::string_view(b);
    }
    friend bool operator==(const OptionalText& a, const std::string& b) noexcept
    {
        return a == std::string_view(b);
    }
    friend bool operator==(const OptionalText& a, std::nullopt_t) noexcept
    {
        return !a.has_value();
    }

private:
    friend class RecordArena;

    static constexpr std::uint8_t kInlineMax = 15;
    static constexpr std::uint8_t kHeap = 0x80;
    static constexpr std::uint8_t kArena = 0x81;
    static constexpr std::uint8_t kAbsent = 0xff;

    // Bytes 0-14 hold an inline text and byte 15 its length; a long text keeps its block's
    // address in bytes 0-7 and its length in bytes 8-14, with byte 15 kHeap (a block of its own)
    // or kArena (bytes in an arena, not freed here).
    alignas(8) unsigned char bytes_[16];

    std::uint8_t& tag() noexcept { return bytes_[15]; }
    std::uint8_t tag() const noexcept { return bytes_[15]; }
    const char* heap_data() const noexcept
    {
        const char* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    std::size_t heap_size() const noexcept
    {
        std::uint64_t n = 0;
        std::memcpy(&n, bytes_ + 8, 7);
        return static_cast<std::size_t>(n);
    }
    // Only from the absent state. A text in an arena is copied: only the arena's own records
    // may point into it.
    void take(OptionalText& other) noexcept
    {
        if (other.tag() == kArena) {
            set(*other);  // a failed allocation here ends the program, as running out of memory does
        } else {
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        }
        other.tag() = kAbsent;
    }
    // Only from the absent state; `text` lies in an arena that outlives this value.
    void point_into_arena(std::string_view text) noexcept
    {
        const char* p = text.data();
        std::memcpy(bytes_, &p, sizeof p);
        const std::uint64_t n = text.size();
        std::memcpy(bytes_ + 8, &n, 7);
        tag() = kArena;
    }
    // Only from the absent state.
    void set(std::string_view text)
    {
        if (text.size() <= kInlineMax) {
            if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
            tag() = static_cast<std::uint8_t>(text.size());
            return;
        }
        char* p = new char[text.size()];
        std::memcpy(p, text.data(), text.size());
        std::memcpy(bytes_, &p, sizeof p);
        const std::uint64_t n = text.size();
        std::memcpy(bytes_ + 8, &n, 7);
        tag() = kHeap;
    }
    void release() noexcept
    {
        if (tag() == kHeap) delete[] heap_data();
    }
};

static_assert(sizeof(OptionalText) == 16);
static_assert(std::endian::native == std::endian::little,
              "the long-text length sits in bytes 8-14");

// For test output: the text in quotes, or "(absent)".
std::ostream& operator<<(std::ostream& out, const OptionalText& text);

}  // namespace vx
