#include "config/toml_names.h"

#include <algorithm>

namespace vx {

namespace {

bool is_bare(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '-';
}

// Whether the quote at `at` is the first of three, which open a multi-line string.
bool opens_multi_line(std::string_view text, std::size_t at)
{
    return at + 2 < text.size() && text[at + 1] == text[at] && text[at + 2] == text[at];
}

// The position after the string that opens at `at`, or the text's end when it is not closed. A
// one-line string also ends at the end of its line, where a parser refuses it.
std::size_t skip_string(std::string_view text, std::size_t at)
{
    const char quote = text[at];
    const bool escapes = quote == '"';
    const bool multi_line = opens_multi_line(text, at);
    std::size_t i = at + (multi_line ? 3 : 1);
    while (i < text.size()) {
        const char c = text[i];
        if (escapes && c == '\\') {
            i += 2;
        } else if (!multi_line && (c == quote || c == '\n')) {
            return c == quote ? i + 1 : i;
        } else if (multi_line && c == quote && opens_multi_line(text, i)) {
            // Up to two more quotes next to the closing three belong to the string.
            i += 3;
            for (int extra = 0; extra < 2 && i < text.size() && text[i] == quote; ++extra) ++i;
            return i;
        } else {
            ++i;
        }
    }
    return text.size();
}

}  // namespace

std::size_t longest_dotted_name(std::string_view text)
{
    std::size_t longest = 0;
    std::size_t parts = 0;  // of the run the last name belongs to; 0 when none goes on
    bool dot = false;       // a dot followed the last name
    auto name = [&] {
        parts = dot ? parts + 1 : 1;
        dot = false;
        longest = std::max(longest, parts);
    };
    auto end_run = [&] {
        parts = 0;
        dot = false;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (c == '.') {
            if (parts != 0 && !dot)
                dot = true;
            else
                end_run();
            ++i;
        } else if (is_bare(c)) {
            while (i < text.size() && is_bare(text[i])) ++i;
            name();
        } else if (c == '"' || c == '\'') {
            const bool multi_line = opens_multi_line(text, i);
            i = skip_string(text, i);
            if (multi_line)
                end_run();  // never a name
            else
                name();
        } else if (c == '#') {
            i = std::min(text.find('\n', i), text.size());
            end_run();
        } else {
            end_run();
            ++i;
        }
    }
    return longest;
}

}  // namespace vx
