#pragma once

#include <cstddef>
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
// error stream, in the launcher's messages) is two pieces, though the view shows one line break. The cap is applied to the text before each update, never to what an update appends.
inline constexpr std::size_t console_max_pieces = 9000;

// How an update reaches the console: a message of the launcher is appended as a whole; MAME's
// output character by character, with the cap before each character.
enum class ConsoleUnit { message, characters };

namespace console_detail {

// The index just after the `count`th line end (line feed or carriage return) from the end of
// `text`; npos when there are fewer, with `count` lowered by the number found.
template <class Char>
std::size_t after_line_end_from_end(std::basic_string_view<Char> text, std::size_t& count)
{
    for (std::size_t i = text.size(); i > 0; --i) {
        const Char c = text[i - 1];
        if ((c == Char('\n') || c == Char('\r')) && --count == 0)
            return i;
    }
    return std::basic_string_view<Char>::npos;
}

inline std::size_t last_character_size(std::string_view text)
{
    std::size_t size = 1;
    while (size < text.size() && (static_cast<unsigned char>(text[text.size() - size]) & 0xC0) == 0x80)
        ++size;
    return size;
}

inline std::size_t last_character_size(std::u16string_view text)
{
    const std::size_t n = text.size();
    const bool pair = n >= 2 && (text[n - 1] & 0xFC00) == 0xDC00 && (text[n - 2] & 0xFC00) == 0xD800;
    return pair ? 2 : 1;
}

}  // namespace console_detail

// A change of the console text: drop its first `drop` characters (whole pieces), then append.
template <class Char>
struct ConsoleEdit {
    std::size_t drop = 0;
    std::basic_string<Char> appended;
};

// Updates of the console gathered so they can be applied as one edit. Applying updates u1 ... un
// one at a time, each after capping the text before it, gives the cap of (text + u1 + ... +
// u(n-1)) followed by un, since capping a capped text after an append changes nothing that
// capping once would not. Output counts as one update per character, so its last character is
// the only part of it that escapes the cap; a message escapes it whole.
template <class Char>
class ConsoleBatch {
public:
    using View = std::basic_string_view<Char>;

    void add(View text, ConsoleUnit unit)
    {
        if (text.empty())
            return;
        pending_.append(text);
        tail_ = unit == ConsoleUnit::message ? text.size() : console_detail::last_character_size(text);
    }

    bool empty() const { return pending_.empty(); }

    // The edit of `current` that applying each gathered update in turn would make (none without
    // updates). Empties the batch.
    ConsoleEdit<Char> take_edit(View current)
    {
        ConsoleEdit<Char> edit;
        if (pending_.empty())
            return edit;
        const View head = View(pending_).substr(0, pending_.size() - tail_);
        std::size_t count = console_max_pieces;
        const std::size_t in_head = console_detail::after_line_end_from_end(head, count);
        if (in_head != View::npos) {
            // The gathered text alone fills the console: nothing of the old text stays.
            edit.drop = current.size();
            edit.appended.assign(View(pending_).substr(in_head));
        } else {
            const std::size_t in_current = console_detail::after_line_end_from_end(current, count);
            edit.drop = in_current == View::npos ? 0 : in_current;
            edit.appended = std::move(pending_);
        }
        pending_.clear();
        tail_ = 0;
        return edit;
    }

private:
    std::basic_string<Char> pending_;
    std::size_t tail_ = 0;  // the part of pending_ that the cap never applies to
};

}  // namespace vx
