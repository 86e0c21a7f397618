// The configuration file "vexillo.toml" beside the executable.
//
// Reading uses toml++ (TOML 1.0); writing is our own, because the layout is fixed and toml++'s
// formatter sorts keys. The save goes through the program's one file writer (platform/
// staged_file.h): replaced whole by a rename where it can be, written in place under a lock where
// it cannot; either way a load running at the same time sees the old file or the new one whole.

#include "config/config.h"

#include <sys/file.h>

#include <string_view>
#include <type_traits>
#include <utility>

#include <toml++/toml.h>

// toml++ 3.3's Unicode helpers reach __builtin_unreachable on some inputs (U+00A1 outside a
// string, U+00A7 in a multi-line string); compiled into this file they would be undefined
// behaviour of ours. The parse must run in Debian's compiled library, which pkg-config selects.
static_assert(!TOML_HEADER_ONLY, "toml++ must be used as its shared library");

#include "config/toml_names.h"
#include "config/utf8.h"
#include "platform/exe_path.h"
#include "platform/fd.h"
#include "platform/staged_file.h"

namespace vx {

namespace {

constexpr std::string_view kConfigFileName = "vexillo.toml";

// ---------------------------------------------------------------------------------------------
// The fields of the two tables, in key order (the order of the file and of the sequence form).

#define VX_VISIT_TEXT(name, fallback) f(#name, record.name);
#define VX_VISIT_FLAG(name, fallback, label) f(#name, record.name);
#define VX_COUNT_TEXT(name, fallback) +1
#define VX_COUNT_FLAG(name, fallback, label) +1

template <typename P, typename F>
void visit_paths(P& record, F&& f) {
    VX_PATH_OPTIONS(VX_VISIT_TEXT)
}
constexpr std::size_t kPathsFieldCount = 0 VX_PATH_OPTIONS(VX_COUNT_TEXT);

template <typename O, typename F>
void visit_mame_options(O& record, F&& f) {
    VX_MAME_OPTIONS(VX_VISIT_TEXT, VX_VISIT_FLAG)
}
constexpr std::size_t kMAMEOptionsFieldCount = 0 VX_MAME_OPTIONS(VX_COUNT_TEXT, VX_COUNT_FLAG);

#undef VX_VISIT_TEXT
#undef VX_VISIT_FLAG
#undef VX_COUNT_TEXT
#undef VX_COUNT_FLAG

// ---------------------------------------------------------------------------------------------
// Text helpers.

// A TOML basic string: quote, backslash and the control characters escaped; everything else,
// non-ASCII UTF-8 included, written as is. The text must be valid UTF-8 (checked by the caller).
void append_toml_basic_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0x0F];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}


// ---------------------------------------------------------------------------------------------
// Mapping a parsed document onto the records.

bool take_value(const toml::node& node, std::optional<std::string>& out) {
    const auto* v = node.as_string();
    if (v == nullptr) return false;
    out = v->get();
    return true;
}

bool take_value(const toml::node& node, std::optional<bool>& out) {
    const auto* v = node.as_boolean();
    if (v == nullptr) return false;
    out = v->get();
    return true;
}

// A table (header, inline or dotted keys: toml++ gives the same node for all three) or the
// sequence form: an array whose first `count` elements are the members in key order.
template <typename Record, typename Visit>
bool map_record(const toml::node* node, Record& out, std::size_t count, Visit visit) {
    if (node == nullptr) return false;
    bool ok = true;
    if (const auto* table = node->as_table()) {
        visit(out, [&](std::string_view key, auto& member) {
            if (!ok) return;
            if (const toml::node* value = table->get(key)) ok = take_value(*value, member);
        });
        return ok;
    }
    if (const auto* array = node->as_array()) {
        if (array->size() < count) return false;
        std::size_t index = 0;
        visit(out, [&](std::string_view, auto& member) {
            if (!ok) return;
            ok = take_value(*array->get(index++), member);
        });
        return ok;
    }
    return false;
}

std::optional<PersistentConfig> map_document(const toml::table& root) {
    PersistentConfig config;
    if (!map_record(root.get("paths"), config.paths, kPathsFieldCount,
                    [](Paths& p, auto&& f) { visit_paths(p, f); }))
        return std::nullopt;
    if (!map_record(root.get("mame_options"), config.mame_options, kMAMEOptionsFieldCount,
                    [](MAMEOptions& o, auto&& f) { visit_mame_options(o, f); }))
        return std::nullopt;
    return config;
}

// ---------------------------------------------------------------------------------------------
// Files.

// The whole file; nullopt when it cannot be opened or read, or is larger than kConfigFileLimit.
// Only a regular file is read: a FIFO of that name would keep the load waiting.
std::optional<std::string> read_whole_file(const std::string& file_path) {
    auto file = open_regular_file(file_path);
    if (!file) return std::nullopt;
    // A save that writes the file in place holds it locked until it is whole.
    lock_file(file->get(), LOCK_SH);
    auto data = read_to_end(file->get(), kConfigFileLimit);
    if (!data) return std::nullopt;
    return std::move(data).value();
}

// toml++ descends once for each part of a dotted key or table name, and tens of thousands of
// parts exhaust a thread's stack. The file needs two; a name of more than this many is refused
// before parsing.
constexpr std::size_t kMaxNameParts = 64;

// The folder part of exe_dir for a given executable path: its parent, or "" on any error.
std::string dir_of_exe(const std::optional<std::filesystem::path>& exe) {
    if (!exe) return std::string();
    auto parent = LauncherConfig::get_parent_from_pathbuf(*exe);
    return parent ? std::move(parent).value() : std::string();
}

std::string file_beside(const std::string& dir) {
    std::string file = dir;
    file += '/';
    file += kConfigFileName;
    return file;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

PersistentConfig PersistentConfig::defaults() {
    PersistentConfig c;
#define VX_PATH_DEFAULT(name, fallback) c.paths.name = fallback;
#define VX_TEXT_DEFAULT(name, fallback) c.mame_options.name = fallback;
#define VX_FLAG_DEFAULT(name, fallback, label) c.mame_options.name = fallback;
    VX_PATH_OPTIONS(VX_PATH_DEFAULT)
    VX_MAME_OPTIONS(VX_TEXT_DEFAULT, VX_FLAG_DEFAULT)
#undef VX_PATH_DEFAULT
#undef VX_TEXT_DEFAULT
#undef VX_FLAG_DEFAULT
    return c;
}

PersistentConfig read_persistent_config(const std::string& file_path) {
    const std::optional<std::string> text = read_whole_file(file_path);
    if (!text || !is_valid_utf8(*text) || longest_dotted_name(*text) > kMaxNameParts)
        return PersistentConfig::defaults();
    try {
        const toml::table root = toml::parse(std::string_view(*text), std::string_view(file_path));
        if (auto mapped = map_document(root)) return std::move(*mapped);
    } catch (...) {
        // toml::parse_error (syntax, a key or table defined twice, bad UTF-8) or out of memory.
    }
    return PersistentConfig::defaults();
}

Result<std::string> persistent_config_to_toml(const PersistentConfig& config) {
    std::string out;
    std::optional<Error> error;
    auto line = [&](std::string_view key, const auto& member) {
        if (error || !member) return;
        using T = std::decay_t<decltype(*member)>;
        out += key;
        out += " = ";
        if constexpr (std::is_same_v<T, bool>) {
            out += *member ? "true" : "false";
        } else {
            if (!is_valid_utf8(*member)) {
                error = Error{"Couldn't turn the configuration into TOML: the value of " +
                              std::string(key) + " is not valid UTF-8."};
                return;
            }
            append_toml_basic_string(out, *member);
        }
        out += '\n';
    };
    out += "[paths]\n";
    visit_paths(config.paths, line);
    out += "\n[mame_options]\n";
    visit_mame_options(config.mame_options, line);
    if (error) return *error;
    return out;
}

std::string exe_dir() { return dir_of_exe(current_exe_path()); }

std::string config_file_path() { return file_beside(exe_dir()); }

std::string Paths::resolve_mame_path(const std::optional<std::string>& mame_path) {
    if (!mame_path || mame_path->empty()) return std::string();
    if ((*mame_path)[0] == '.') return exe_dir() + "/" + *mame_path;
    return *mame_path;
}

LauncherConfig LauncherConfig::make(RunsMAME) {
    LauncherConfig config;
    // Step 1: the file beside the executable, or the defaults when there is no executable path.
    const std::optional<std::filesystem::path> exe = current_exe_path();
    config.persistent_config = exe ? read_persistent_config(file_beside(dir_of_exe(exe)))
                                   : PersistentConfig::defaults();
    // Steps 2 and 3: the machine list of the MAME that the configuration names.
    const std::string mame_path = Paths::resolve_mame_path(config.persistent_config.paths.mame_path);
    config.mame_document = query_mame_document(mame_path);
    return config;
}

Result<void> LauncherConfig::save_persistent_config(const PersistentConfig& config) {
    Result<std::string> text = persistent_config_to_toml(config);
    if (!text) return text.error();
    const std::optional<std::filesystem::path> exe = current_exe_path();
    if (!exe) return Error{"Couldn't find the path of the running executable."};
    return replace_file(file_beside(dir_of_exe(exe)), *text);
}

// Components are split at "/"; empty components (repeated or trailing separators) and "." components other than
// a leading one do not count; ".." is ordinary. Worked on the bytes, not with
// std::filesystem::path::parent_path, whose rules differ ("a/b/" -> "a/b", "/" -> "/").
Result<std::string> LauncherConfig::get_parent_from_pathbuf(std::filesystem::path path) {
    const std::string& s = path.native();
    const Error no_parent{"Couldn't find parent directory."};
    if (s.empty()) return no_parent;

    const bool has_root = s[0] == '/';
    const bool leading_cur_dir = !has_root && s[0] == '.' && (s.size() == 1 || s[1] == '/');
    // Bytes before the body: the root "/" or the leading ".", which are components of their own.
    const std::size_t before_body = (has_root || leading_cur_dir) ? 1 : 0;

    // The last piece of s[before_body, end) after its last separator, and whether it counts.
    auto last_piece = [&](std::size_t end, std::size_t& piece_start, std::size_t& removed) {
        const std::string_view body(s.data() + before_body, end - before_body);
        const std::size_t sep = body.rfind('/');
        piece_start = before_body + (sep == std::string_view::npos ? 0 : sep + 1);
        removed = end - piece_start + (sep == std::string_view::npos ? 0 : 1);
        const std::string_view piece(s.data() + piece_start, end - piece_start);
        return !(piece.empty() || piece == ".");
    };

    // Find the last component that counts.
    std::size_t end = s.size();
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
        // Only the root (no parent) or only the leading "." (its parent is the empty path).
        if (has_root) return no_parent;
        return std::string();
    }

    // Everything before it, without trailing separators or "." components.
    end = piece_start;
    while (end > before_body) {
        if (last_piece(end, piece_start, removed)) break;
        end -= removed;
    }
    std::string parent = s.substr(0, end);
    if (!is_valid_utf8(parent)) return Error{"Couldn't stringify parent directory."};
    return parent;
}

}  // namespace vx
