#pragma once

#include <optional>
#include <string_view>

namespace vx {

// Paths taken as text, byte by byte: "/" is the only separator, nothing is looked up on disk.

// The path up to its last component, without the separators before it. Repeated and trailing
// separators and "." components other than a leading one are no components; ".." is an
// ordinary one. A component right under the root gives "/", a bare name "" (a leading "." is
// one, so "./a" gives "."). None for the empty path and the root alone. Unlike
// std::filesystem::path::parent_path ("a/b/" -> "a/b", "/" -> "/").
std::optional<std::string_view> parent_by_components(std::string_view path);

// Everything before the last "/" ("" when there is none): "a/b/" gives "a/b".
std::string_view text_before_last_slash(std::string_view path);

}  // namespace vx
