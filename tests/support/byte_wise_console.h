#pragma once

// The console as each update would leave it, one update at a time, output one character at a
// time: the text split at line feeds, the last 9000 pieces kept, the update appended. Written
// the plain way, to check the gathered updates against. `String` is std::u16string or QString.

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
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
            if (i > 0)
                out += u'\n';
            out += pieces_[i];
        }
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
        if (c == u'\n')
            pieces_.emplace_back();
        else
            pieces_.back() += c;
    }

    std::deque<String> pieces_{String()};
};

}  // namespace vx::test
