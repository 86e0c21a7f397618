#pragma once

// The console as each update would leave it, one update at a time, output one character at a
// time: the text split after each line feed and carriage return, the last 9000 pieces kept, the
// update appended. Written the plain way, to check the gathered updates against. `String` is
// std::u16string or QString.

#include <cstddef>
#include <deque>

namespace vx::test {

template <class String>
class ByteWiseConsole {
public:
    // A message: appended whole after the cap.
    template <class Text>
    void update(const Text& text)
    {
        cap();
        for (auto c : text)
            append(c);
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
        for (const String& piece : pieces_)
            out += piece;
        return out;
    }

private:
    void cap()
    {
        while (pieces_.size() > 9000)
            pieces_.pop_front();
    }
    template <class Char>
    void append(Char c)
    {
        pieces_.back() += c;
        if (c == u'\n' || c == u'\r')
            pieces_.emplace_back();
    }

    // Each piece with the line end that ends it; the last has none.
    std::deque<String> pieces_{String()};
};

}  // namespace vx::test
