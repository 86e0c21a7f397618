#pragma once

#include <cstddef>
#include <string_view>

namespace vx {

// The most parts in one run of dot-joined names (a table header's or a dotted key's) of a TOML
// text, found without parsing it: bare words and quoted names joined by dots, blanks allowed
// around the dots. Dots inside strings and comments do not count. Values take part as the
// scan sees them (1.5 makes two parts), and a text that is not TOML gives some count all the
// same: the count only has to bound what a parser descends into.
std::size_t longest_dotted_name(std::string_view text);

}  // namespace vx
