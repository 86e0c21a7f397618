#include "platform/path_text.h"

namespace vx {

std::optional<std::string_view> parent_by_components(std::string_view path)
{
    if (path.empty()) return std::nullopt;

    const bool has_root = path[0] == '/';
    const bool leading_cur_dir =
        !has_root && path[0] == '.' && (path.size() == 1 || path[1] == '/');
    // The root "/" and the leading "." are components of their own, before the body.
    const std::size_t before_body = (has_root || leading_cur_dir) ? 1 : 0;

    // The last piece of path[before_body, end) after its last separator, and whether it is a
    // component; `removed` is its length with that separator.
    auto last_piece = [&](std::size_t end, std::size_t& piece_start, std::size_t& removed) {
        const std::string_view body = path.substr(before_body, end - before_body);
        const std::size_t sep = body.rfind('/');
        piece_start = before_body + (sep == std::string_view::npos ? 0 : sep + 1);
        removed = end - piece_start + (sep == std::string_view::npos ? 0 : 1);
        const std::string_view piece = path.substr(piece_start, end - piece_start);
        return !(piece.empty() || piece == ".");
    };

    // The last component.
    std::size_t end = path.size();
    std::size_t piece_start = 0;
    std::size_t removed = 0;
    bool found = false;
    while (end > before_body) {
        if (last_piece(end, piece_start, removed)) {
            found = true;
            break;
        }
        end -= removed;
    }
    if (!found) {
        // Only the root, which has no parent, or only the leading ".", whose parent is "".
        if (has_root) return std::nullopt;
        return std::string_view();
    }

    // Everything before it, without the separators and "." components that end it.
    end = piece_start;
    while (end > before_body) {
        if (last_piece(end, piece_start, removed)) break;
        end -= removed;
    }
    return path.substr(0, end);
}

std::string_view text_before_last_slash(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string_view();
    return path.substr(0, slash);
}

}  // namespace vx
