#pragma once

// The console as each update would leave it, one update at a time, output one character at a
// time: the text split after each line feed and carriage return, the last 9000 pieces kept, then
// no more than the bound in bytes (whole pieces from the front, then whole parts of 8192
// characters of the oldest line, never half a character), the update appended. Written the
// plain way, to check the gathered updates against. `String` is std::u16string or QString.

#include <cstddef>
#include <deque>
#include <type_traits>

namespace vx::test {

template <class String>
class ByteWiseConsole {
public:
    // A message: appended whole after the cap.
    template <class Text>
    void update(const Text& text)
    {
        cap();
        for (auto c : text) append(c);
    }
    // Output: each character an update of its own.
    template <class Text>
    void output(const Text& text)
    {
        for (auto c : text) {
            cap();
            append(c);
        }
    }
    String text() const
    {
        String out;
        for (const String& piece : pieces_) out += piece;
        return out;
    }

private:
    static constexpr std::size_t max_characters = (std::size_t{4} << 20) / 2;
    static constexpr std::size_t part = 8192;

    // A char16_t or a QChar.
    template <class Char>
    static char16_t unit(Char c)
    {
        if constexpr (std::is_same_v<Char, char16_t>)
            return c;
        else
            return c.unicode();
    }
    template <class Char>
    static bool starts_character(Char c)
    {
        return (unit(c) & 0xFC00) != 0xDC00;
    }
    template <class Char>
    static bool ends_line(Char c)
    {
        return unit(c) == u'\n' || unit(c) == u'\r';
    }

    void cap()
    {
        while (pieces_.size() > 9000) {
            size_ -= pieces_.front().size();
            pieces_.pop_front();
        }
        if (size_ <= max_characters) return;
        // The first place at or after `least` where a piece or a part of a piece starts.
        const std::size_t least = size_ - max_characters;
        std::size_t start = 0;  // of the piece that holds `least`
        auto piece = pieces_.begin();
        while (start + piece->size() <= least && piece + 1 != pieces_.end()) {
            start += piece->size();
            ++piece;
        }
        if (start == least) return drop(piece, 0);
        const bool ended = piece->size() > 0 && ends_line(piece->back());
        const std::size_t length = static_cast<std::size_t>(piece->size()) - (ended ? 1 : 0);
        std::size_t at = (least - start + part - 1) / part * part;
        for (; at < length; at += part) {
            if (starts_character((*piece)[at])) return drop(piece, at);
        }
        if (ended)
            drop(piece + 1, 0);
        else if (at == length)
            drop(piece, at);
    }

    // Drops the pieces before `piece` and its first `count` characters.
    void drop(typename std::deque<String>::iterator piece, std::size_t count)
    {
        for (auto p = pieces_.begin(); p != piece; ++p) size_ -= p->size();
        const auto kept = piece - pieces_.begin();
        pieces_.erase(pieces_.begin(), piece);
        if (kept == static_cast<decltype(kept)>(pieces_.size())) pieces_.emplace_back();
        pieces_.front().erase(pieces_.front().begin(), pieces_.front().begin() + count);
        size_ -= count;
    }

    template <class Char>
    void append(Char c)
    {
        pieces_.back() += c;
        ++size_;
        if (c == u'\n' || c == u'\r') pieces_.emplace_back();
    }

    // Each piece with the line end that ends it; the last has none.
    std::deque<String> pieces_{String()};
    std::size_t size_ = 0;
};

}  // namespace vx::test
