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
#include "platform/fd.h"
#include "platform/path_text.h"
#include "platform/staged_file.h"

namespace vx {

namespace {

constexpr std::string_view kConfigFileName = "vexillo.toml";

// ---------------------------------------------------------------------------------------------
// Text helpers.

// A TOML basic string: quote, backslash and the control characters escaped; everything else,
// non-ASCII UTF-8 included, written as is. The text must be valid UTF-8 (checked by the caller).
void append_toml_basic_string(std::string& out, std::string_view s)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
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

bool take_value(const toml::node& node, std::optional<std::string>& out)
{
    const auto* v = node.as_string();
    if (v == nullptr) return false;
    out = v->get();
    return true;
}

bool take_value(const toml::node& node, std::optional<bool>& out)
{
    const auto* v = node.as_boolean();
    if (v == nullptr) return false;
    out = v->get();
    return true;
}

// A table (header, inline or dotted keys: toml++ gives the same node for all three) or the
// sequence form: an array whose first elements are the members in key order.
template <typename Record>
bool map_record(const toml::node* node, Record& out)
{
    if (node == nullptr) return false;
    bool ok = true;
    if (const auto* table = node->as_table()) {
        for_each_option<Record>([&](const auto& option) {
            if (!ok) return;
            if (const toml::node* value = table->get(option.key))
                ok = take_value(*value, out.*option.member);
        });
        return ok;
    }
    if (const auto* array = node->as_array()) {
        if (array->size() < option_count<Record>) return false;
        std::size_t index = 0;
        for_each_option<Record>([&](const auto& option) {
            if (!ok) return;
            ok = take_value(*array->get(index++), out.*option.member);
        });
        return ok;
    }
    return false;
}

std::optional<PersistentConfig> map_document(const toml::table& root)
{
    PersistentConfig config;
    if (!map_record(root.get("paths"), config.paths)) return std::nullopt;
    if (!map_record(root.get("mame_options"), config.mame_options)) return std::nullopt;
    return config;
}

template <typename Record>
void set_file_defaults(Record& record)
{
    for_each_option<Record>([&](const auto& option) {
        if (option.file_default) (record.*option.member).emplace(*option.file_default);
    });
}

// ---------------------------------------------------------------------------------------------
// Files.

// The whole file; nullopt when it cannot be opened or read, or is larger than kConfigFileLimit.
// Only a regular file is read: a FIFO of that name would keep the load waiting.
std::optional<std::string> read_whole_file(const std::string& file_path)
{
    auto file = open_regular_file(file_path);
    if (!file) return std::nullopt;
    // A save that writes the file in place holds it locked until it is whole. A lock that
    // another program keeps past the wait is waited for no longer: the file is read as it
    // stands, which the defaults would replace at the next save.
    (void)lock_file(file->get(), LOCK_SH, deadline_after(kLockWait));
    auto data = read_to_end(file->get(), kConfigFileLimit);
    if (!data) return std::nullopt;
    return std::move(data).value();
}

// toml++ descends once for each part of a dotted key or table name, and tens of thousands of
// parts exhaust a thread's stack. The file needs two; a name of more than this many is refused
// before parsing.
constexpr std::size_t kMaxNameParts = 64;

// exe_dir for a given executable path: its parent, or "" on any error.
std::string dir_of_exe(const std::optional<std::filesystem::path>& exe)
{
    if (!exe) return std::string();
    auto parent = LauncherConfig::get_parent_from_pathbuf(*exe);
    return parent ? std::move(parent).value() : std::string();
}

std::string file_beside(const std::string& dir)
{
    std::string file = dir;
    file += '/';
    file += kConfigFileName;
    return file;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

PersistentConfig PersistentConfig::defaults()
{
    PersistentConfig c;
    set_file_defaults(c.paths);
    set_file_defaults(c.mame_options);
    return c;
}

PersistentConfig read_persistent_config(const std::string& file_path)
{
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

Result<std::string> persistent_config_to_toml(const PersistentConfig& config)
{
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
    auto lines = [&]<typename Record>(const Record& record) {
        for_each_option<Record>(
            [&](const auto& option) { line(option.key, record.*option.member); });
    };
    out += "[paths]\n";
    lines(config.paths);
    out += "\n[mame_options]\n";
    lines(config.mame_options);
    if (error) return *error;
    return out;
}

std::string ExeLocation::dir() const { return dir_of_exe(exe_path); }

std::string ExeLocation::config_file() const { return file_beside(dir()); }

std::string Paths::resolve_mame_path(const std::optional<std::string>& mame_path,
                                     const ExeLocation& exe)
{
    if (!mame_path || mame_path->empty()) return std::string();
    if ((*mame_path)[0] == '.') return exe.dir() + "/" + *mame_path;
    return *mame_path;
}

LauncherConfig LauncherConfig::make(RunsMAME, const ExeLocation& exe, ProcessSpawner& spawner)
{
    LauncherConfig config;
    config.exe = exe;
    // Step 1: the file beside the executable, or the defaults when there is no executable path.
    config.persistent_config =
        exe.exe_path ? read_persistent_config(exe.config_file()) : PersistentConfig::defaults();
    // Steps 2 and 3: the machine list of the MAME that the configuration names.
    const std::string mame_path =
        Paths::resolve_mame_path(config.persistent_config.paths.mame_path, exe);
    config.mame_document = query_mame_document(mame_path, spawner);
    return config;
}

Result<void> LauncherConfig::save_persistent_config(const PersistentConfig& config,
                                                    const ExeLocation& exe)
{
    Result<std::string> text = persistent_config_to_toml(config);
    if (!text) return text.error();
    if (!exe.exe_path) return Error{"Couldn't find the path of the running executable."};
    // Blank lines pad a shorter text written in place, so that a kill before the cut leaves it
    // readable. The save runs on the UI thread.
    return replace_file(exe.config_file(), *text, '\n', kLockWaitOnUIThread);
}

Result<std::string> LauncherConfig::get_parent_from_pathbuf(std::filesystem::path path)
{
    const auto parent = parent_by_components(path.native());
    if (!parent) return Error{"Couldn't find parent directory."};
    if (!is_valid_utf8(*parent)) return Error{"Couldn't stringify parent directory."};
    return std::string(*parent);
}

}  // namespace vx
