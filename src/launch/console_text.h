#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace vx {

// The two streams of MAME that reach the console.
enum class ConsoleStream { output, errors };

// Turns the bytes of one of MAME's streams into console text (UTF-8), one read after another:
// each byte becomes the character of the same value, U+0000 to U+00FF. On the output stream a
// carriage return and a line feed that follow each other, either way round, lose the second of
// the two; a dropped byte still counts as the byte before the next one, also across reads.
class ConsoleStreamFilter {
public:
    explicit ConsoleStreamFilter(ConsoleStream stream) : pairs_(stream == ConsoleStream::output) {}

    std::string text_for(std::string_view bytes);

private:
    bool pairs_;
    unsigned char previous_ = 0;
};

// The console keeps its last 9000 pieces: a piece ends at a line feed or at a carriage return (a
// text with n of them has n + 1 pieces), so output that ends its lines with carriage returns alone
// (progress output; CR LF on the output stream) stays bounded too. A CR LF that stays (on the
// error stream, in the launcher's messages) is two pieces, though the view shows one line break.
// The cap is applied to the text before each update, never to what an update appends.
inline constexpr std::size_t console_max_pieces = 9000;

// A line that never ends is not cut by the pieces, so the console also keeps no more than this
// many bytes of text (in its own characters: two bytes each in the window). Past it the oldest
// text goes: whole pieces, and of the oldest line that stays, whole parts of
// console_line_part characters from its start, so the line's later parts begin where they did.
inline constexpr std::size_t console_max_bytes = std::size_t{4} << 20;
inline constexpr std::size_t console_line_part = 8192;

// How an update reaches the console: a message of the launcher is appended as a whole; MAME's
// output character by character, with the cap before each character.
enum class ConsoleUnit { message, characters };

namespace console_detail {

template <class Char>
constexpr bool ends_line(Char c)
{
    return c == Char('\n') || c == Char('\r');
}

// Whether a character begins at `c`: not the second half of a surrogate pair, not a UTF-8
// continuation byte.
constexpr bool starts_character(char16_t c) { return (c & 0xFC00) != 0xDC00; }
constexpr bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The index just after the `count`th line end (line feed or carriage return) from the end of
// `text`; npos when there are fewer, with `count` lowered by the number found.
template <class Char>
std::size_t after_line_end_from_end(std::basic_string_view<Char> text, std::size_t& count)
{
    for (std::size_t i = text.size(); i > 0; --i) {
        if (ends_line(text[i - 1]) && --count == 0) return i;
    }
    return std::basic_string_view<Char>::npos;
}

inline std::size_t last_character_size(std::string_view text)
{
    std::size_t size = 1;
    while (size < text.size() &&
           (static_cast<unsigned char>(text[text.size() - size]) & 0xC0) == 0x80)
        ++size;
    return size;
}

inline std::size_t last_character_size(std::u16string_view text)
{
    const std::size_t n = text.size();
    const bool pair =
        n >= 2 && (text[n - 1] & 0xFC00) == 0xDC00 && (text[n - 2] & 0xFC00) == 0xD800;
    return pair ? 2 : 1;
}

}  // namespace console_detail

// The console's text with the places of its line ends, so that neither the cap nor the view
// has to look through the text for them. Dropping text from the front costs nothing at once:
// the storage is moved up only once as much has gone as stays, so an edit costs in proportion
// to what it appends and drops.
template <class Char>
class ConsoleText {
public:
    using View = std::basic_string_view<Char>;

    View view() const { return View(storage_).substr(start_); }
    std::size_t size() const { return storage_.size() - start_; }
    Char operator[](std::size_t at) const { return storage_[start_ + at]; }

    void assign(View text)
    {
        // A console emptied keeps none of the memory it had.
        storage_.clear();
        storage_.shrink_to_fit();
        start_ = 0;
        ends_.clear();
        edit(0, text);
    }

    // Drops the first `drop` characters and appends `appended`.
    void edit(std::size_t drop, View appended)
    {
        drop = std::min(drop, size());
        origin_ += drop;
        start_ += drop;
        while (!ends_.empty() && ends_.front() <= origin_) ends_.pop_front();
        const std::uint64_t at = origin_ + size();
        for (std::size_t i = 0; i < appended.size(); ++i) {
            if (console_detail::ends_line(appended[i])) ends_.push_back(at + i + 1);
        }
        make_room(appended.size());
        storage_.append(appended);
    }

    std::size_t line_ends() const { return ends_.size(); }
    // The index just after the `i`th line end, counted from 0.
    std::size_t after_line_end(std::size_t i) const
    {
        return static_cast<std::size_t>(ends_[i] - origin_);
    }
    // The start of the line that holds the index `at` (at most the size): 0, or just after a
    // line end.
    std::size_t line_start(std::size_t at) const
    {
        const auto after = std::upper_bound(ends_.begin(), ends_.end(), origin_ + at);
        return after == ends_.begin() ? 0 : static_cast<std::size_t>(*(after - 1) - origin_);
    }
    // The index of the first line end at or after `at`; the size when none is.
    std::size_t line_end_from(std::size_t at) const
    {
        const auto after = std::upper_bound(ends_.begin(), ends_.end(), origin_ + at);
        return after == ends_.end() ? size() : static_cast<std::size_t>(*after - 1 - origin_);
    }

private:
    void make_room(std::size_t more)
    {
        const std::size_t needed = size() + more;
        if (storage_.size() + more <= storage_.capacity()) return;
        // Half as much again as is needed, so the next move comes only after as much again.
        const std::size_t capacity = needed + needed / 2;
        if (start_ > 0 && storage_.capacity() >= capacity) {
            storage_.erase(0, start_);
        } else {
            std::basic_string<Char> moved;
            moved.reserve(capacity);
            moved.append(view());
            storage_.swap(moved);
        }
        start_ = 0;
    }

    std::basic_string<Char> storage_;
    std::size_t start_ = 0;     // where the text begins in storage_
    std::uint64_t origin_ = 0;  // how much the text has dropped from its front since it was made
    // Just after each line end of the text, counted from where the text was when it was made.
    std::deque<std::uint64_t> ends_;
};

// A change of the console text: drop its first `drop` characters (whole pieces, or whole parts
// of the oldest line), then append.
template <class Char>
struct ConsoleEdit {
    std::size_t drop = 0;
    std::basic_string_view<Char> appended;
};

// Updates of the console gathered so they can be applied as one edit. Applying updates u1 ... un
// one at a time, each after capping the text before it, gives the cap of (text + u1 + ... +
// u(n-1)) followed by un, since capping a capped text after an append changes nothing that
// capping once would not: each cap keeps the text from a place that capping the longer text
// would also keep it from, and the parts of the oldest line are counted from that line's start.
// Output counts as one update per character, so its last character is the only part of it that
// escapes the cap; a message escapes it whole.
template <class Char>
class ConsoleBatch {
public:
    using View = std::basic_string_view<Char>;
    static constexpr std::size_t max_characters = console_max_bytes / sizeof(Char);

    void add(View text, ConsoleUnit unit)
    {
        if (text.empty()) return;
        pending_.append(text);
        tail_ =
            unit == ConsoleUnit::message ? text.size() : console_detail::last_character_size(text);
    }

    bool empty() const { return pending_.empty(); }
    std::size_t size() const { return pending_.size(); }

    // The edit of `current` that applying each gathered update in turn would make (none without
    // updates); it shows the batch's own text, until the batch changes.
    ConsoleEdit<Char> edit_for(const ConsoleText<Char>& current) const
    {
        ConsoleEdit<Char> edit;
        if (pending_.empty()) return edit;
        const View pending(pending_);
        const View head = pending.substr(0, pending.size() - tail_);
        const std::size_t cut =
            std::max(cut_for_lines(current, head), cut_for_bytes(current, head));
        edit.drop = std::min(cut, current.size());
        edit.appended = pending.substr(cut - edit.drop);
        return edit;
    }

    // Once the edit is made. The memory stays for the next updates: a flood fills it again at
    // once, and fresh pages are dear.
    void clear()
    {
        pending_.clear();
        tail_ = 0;
    }

private:
    // Where the 9000-piece cap cuts current + head: just after its 9000th line end from the end.
    static std::size_t cut_for_lines(const ConsoleText<Char>& current, View head)
    {
        std::size_t count = console_max_pieces;
        const std::size_t in_head = console_detail::after_line_end_from_end(head, count);
        if (in_head != View::npos) return current.size() + in_head;
        return current.line_ends() >= count ? current.after_line_end(current.line_ends() - count)
                                            : 0;
    }

    // Where the bound in bytes cuts current + head: the first place at or after the least it has
    // to drop that is a line's start, or a part's start in the oldest line that stays (none in the
    // middle of a character). 0 when the text is within the bound, or when no such place is (only a
    // line of characters that take two code units can make that).
    static std::size_t cut_for_bytes(const ConsoleText<Char>& current, View head)
    {
        const std::size_t known = current.size();
        const std::size_t total = known + head.size();
        if (total <= max_characters) return 0;
        const std::size_t least = total - max_characters;
        const auto at = [&](std::size_t i) { return i < known ? current[i] : head[i - known]; };

        std::size_t line_start = 0;
        if (least <= known) {
            line_start = current.line_start(least);
        } else {
            line_start = current.line_start(known);
            for (std::size_t i = least - known; i > 0; --i) {
                if (console_detail::ends_line(head[i - 1])) {
                    line_start = known + i;
                    break;
                }
            }
        }
        if (line_start == least) return least;
        std::size_t line_end = least < known ? current.line_end_from(least) : known;
        if (line_end == known) {
            line_end = total;
            for (std::size_t i = std::max(least, known) - known; i < head.size(); ++i) {
                if (console_detail::ends_line(head[i])) {
                    line_end = known + i;
                    break;
                }
            }
        }
        const std::size_t part = console_line_part;
        std::size_t cut = line_start + (least - line_start + part - 1) / part * part;
        for (; cut < line_end; cut += part) {
            if (console_detail::starts_character(at(cut))) return cut;
        }
        if (line_end < total) return line_end + 1;
        return cut == total ? total : 0;
    }

    std::basic_string<Char> pending_;
    std::size_t tail_ = 0;  // the part of pending_ that the cap never applies to
};

}  // namespace vx
