#pragma once

// The launcher's saved options: the two records of vexillo.toml and one table for each, which
// says all the file needs to know of a member: its key, the member itself and the file's default,
// which stands in for it when the file cannot be used. The rows stand in the file's order, which
// is also the order of the sequence form. Reading, writing, the defaults and the counts of the
// sequence form all go through for_each_option. What the window makes of the options is the
// window's own (ui/window_options.h).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace vx {

struct ExeLocation;

// [paths]
struct Paths {
    std::optional<std::string> mame_path;
    std::optional<std::string> python_path;
    std::optional<std::string> pentrel_path;
    std::optional<std::string> last_opened_path;
    bool operator==(const Paths&) const = default;

    // A value starting with "." is anchored at the executable's folder; absent or empty gives "".
    static std::string resolve_mame_path(const std::optional<std::string>& mame_path,
                                         const ExeLocation& exe);
};

// [mame_options]
struct MAMEOptions {
    std::optional<std::string> selected_box;
    std::optional<std::string> selected_bootrom;
    std::optional<std::string> selected_bitb_endpoint;
    std::optional<bool> verbose_mode;
    std::optional<bool> windowed_mode;
    std::optional<bool> low_latency;
    std::optional<bool> debug_mode;
    std::optional<bool> skip_info_screen;
    std::optional<bool> disable_mouse_input;
    std::optional<bool> console_input;
    std::optional<bool> disable_sound;
    std::optional<std::string> custom_options;
    bool operator==(const MAMEOptions&) const = default;
};

// One row: a text's default is held as a view, so that the tables are constants. A default of
// std::nullopt leaves the option absent.
template <class Record, class Value>
struct SavedOption {
    using value_type = Value;
    using default_type =
        std::conditional_t<std::is_same_v<Value, std::string>, std::string_view, Value>;

    std::string_view key;
    std::optional<Value> Record::*member;
    std::optional<default_type> file_default;
};

template <class Record>
using TextOption = SavedOption<Record, std::string>;
template <class Record>
using FlagOption = SavedOption<Record, bool>;

inline constexpr std::tuple kPathsTable{
    TextOption<Paths>{"mame_path", &Paths::mame_path, ""},
    TextOption<Paths>{"python_path", &Paths::python_path, ""},
    TextOption<Paths>{"pentrel_path", &Paths::pentrel_path, ""},
    TextOption<Paths>{"last_opened_path", &Paths::last_opened_path, ""},
};

inline constexpr std::tuple kMAMEOptionsTable{
    TextOption<MAMEOptions>{"selected_box", &MAMEOptions::selected_box, "wtv1sony"},
    TextOption<MAMEOptions>{"selected_bootrom", &MAMEOptions::selected_bootrom, ""},
    TextOption<MAMEOptions>{"selected_bitb_endpoint", &MAMEOptions::selected_bitb_endpoint,
                            std::nullopt},
    FlagOption<MAMEOptions>{"verbose_mode", &MAMEOptions::verbose_mode, true},
    FlagOption<MAMEOptions>{"windowed_mode", &MAMEOptions::windowed_mode, true},
    FlagOption<MAMEOptions>{"low_latency", &MAMEOptions::low_latency, false},
    FlagOption<MAMEOptions>{"debug_mode", &MAMEOptions::debug_mode, false},
    FlagOption<MAMEOptions>{"skip_info_screen", &MAMEOptions::skip_info_screen, true},
    FlagOption<MAMEOptions>{"disable_mouse_input", &MAMEOptions::disable_mouse_input, true},
    FlagOption<MAMEOptions>{"console_input", &MAMEOptions::console_input, true},
    FlagOption<MAMEOptions>{"disable_sound", &MAMEOptions::disable_sound, false},
    TextOption<MAMEOptions>{"custom_options", &MAMEOptions::custom_options, ""},
};

template <class Record>
constexpr const auto& option_table()
{
    if constexpr (std::is_same_v<Record, Paths>) {
        return kPathsTable;
    } else {
        static_assert(std::is_same_v<Record, MAMEOptions>, "a record of the configuration file");
        return kMAMEOptionsTable;
    }
}

// Calls `f(row)` for each row of Record's table, in the file's order.
template <class Record, class F>
constexpr void for_each_option(F&& f)
{
    std::apply([&](const auto&... row) { (f(row), ...); }, option_table<Record>());
}

template <class Record>
inline constexpr std::size_t option_count =
    std::tuple_size_v<std::remove_cvref_t<decltype(option_table<Record>())>>;

// The key of `member` in the file ("" for a member without a row).
template <class Record, class Value>
constexpr std::string_view option_key(std::optional<Value> Record::*member)
{
    std::string_view key;
    for_each_option<Record>([&](const auto& row) {
        if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(row)>::value_type,
                                     Value>) {
            if (row.member == member) key = row.key;
        }
    });
    return key;
}

}  // namespace vx
