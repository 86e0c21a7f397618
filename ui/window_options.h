#pragma once

// The saved options (config/option_table.h) as the window holds them: for each, the property of
// its global that shows it and the value that property holds before the first load. A switch adds
// its label on the Start page and what a load shows when the file has no value for it.

#include "config/option_table.h"
#include "launch/dovrail_endpoints.h"
#include "ui/globals.h"

#include <QtGlobal>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace vx {

template <class Global, class Record>
struct WindowText {
    std::optional<std::string> Record::*saved;
    std::string (Global::*read)() const;
    void (Global::*write)(const std::string&);
    std::string_view initial;
};

struct WindowSwitch {
    std::optional<bool> MAMEOptions::*saved;
    bool (UIMAMEOptions::*read)() const;
    void (UIMAMEOptions::*write)(bool);
    bool initial;
    bool when_missing;
    // Translated in the Start page's context.
    const char* label;
};

inline constexpr WindowText<UIPaths, Paths> kWindowPaths[] = {
    {&Paths::mame_path, &UIPaths::mame_path_utf8, &UIPaths::set_mame_path_utf8, ""},
    {&Paths::python_path, &UIPaths::python_path_utf8, &UIPaths::set_python_path_utf8, ""},
    {&Paths::pentrel_path, &UIPaths::pentrel_path_utf8, &UIPaths::set_pentrel_path_utf8, ""},
    {&Paths::last_opened_path, &UIPaths::last_opened_path_utf8, &UIPaths::set_last_opened_path_utf8,
     ""},
};

// The selected box starts empty, and the endpoint at the local server: the file's defaults are
// not the window's.
inline constexpr WindowText<UIMAMEOptions, MAMEOptions> kWindowTexts[] = {
    {&MAMEOptions::selected_box, &UIMAMEOptions::selected_box_utf8,
     &UIMAMEOptions::set_selected_box_utf8, ""},
    {&MAMEOptions::selected_bootrom, &UIMAMEOptions::selected_bootrom_utf8,
     &UIMAMEOptions::set_selected_bootrom_utf8, ""},
    {&MAMEOptions::selected_bitb_endpoint, &UIMAMEOptions::selected_bitb_endpoint_utf8,
     &UIMAMEOptions::set_selected_bitb_endpoint_utf8, kInitialModemEndpoint},
    {&MAMEOptions::custom_options, &UIMAMEOptions::custom_options_utf8,
     &UIMAMEOptions::set_custom_options_utf8, ""},
};

// In the Start page's order, which is also the order a load sets them in: the first half stands in
// the page's first column. Columns: the saved flag; its property's getter and setter; whether it is
// on before the first load; whether a load turns it on when the file has no value; its label.
inline constexpr WindowSwitch kWindowSwitches[] = {
    {&MAMEOptions::verbose_mode, &UIMAMEOptions::verbose_mode, &UIMAMEOptions::set_verbose_mode,
     true, true, QT_TRANSLATE_NOOP("StartPage", "Verbose Mode")},
    {&MAMEOptions::windowed_mode, &UIMAMEOptions::windowed_mode, &UIMAMEOptions::set_windowed_mode,
     true, true, QT_TRANSLATE_NOOP("StartPage", "Windowed Mode")},
    {&MAMEOptions::low_latency, &UIMAMEOptions::low_latency, &UIMAMEOptions::set_low_latency, false,
     false, QT_TRANSLATE_NOOP("StartPage", "Attempt Low Latency")},
    {&MAMEOptions::debug_mode, &UIMAMEOptions::debug_mode, &UIMAMEOptions::set_debug_mode, false,
     false, QT_TRANSLATE_NOOP("StartPage", "Debug Mode")},
    {&MAMEOptions::skip_info_screen, &UIMAMEOptions::skip_info_screen,
     &UIMAMEOptions::set_skip_info_screen, true, true,
     QT_TRANSLATE_NOOP("StartPage", "Skip Info Screen")},
    {&MAMEOptions::disable_mouse_input, &UIMAMEOptions::disable_mouse_input,
     &UIMAMEOptions::set_disable_mouse_input, true, true,
     QT_TRANSLATE_NOOP("StartPage", "Disable Mouse Input")},
    {&MAMEOptions::console_input, &UIMAMEOptions::console_input, &UIMAMEOptions::set_console_input,
     true, true, QT_TRANSLATE_NOOP("StartPage", "Console Input")},
    {&MAMEOptions::disable_sound, &UIMAMEOptions::disable_sound, &UIMAMEOptions::set_disable_sound,
     false, false, QT_TRANSLATE_NOOP("StartPage", "Disable Sound")},
};

namespace window_options_detail {

template <class Member, class... Tables>
constexpr int rows_showing(Member member, const Tables&... tables)
{
    int found = 0;
    auto count = [&](const auto& table) {
        for (const auto& row : table) {
            if constexpr (std::is_same_v<decltype(row.saved), Member>)
                found += row.saved == member ? 1 : 0;
        }
    };
    (count(tables), ...);
    return found;
}

// Each saved option of Record is shown by exactly one row, so the window saves them all.
template <class Record, class... Tables>
constexpr bool shows_each_once(const Tables&... tables)
{
    bool each_once = true;
    for_each_option<Record>([&](const auto& option) {
        each_once = each_once && rows_showing(option.member, tables...) == 1;
    });
    return each_once;
}

}  // namespace window_options_detail

static_assert(window_options_detail::shows_each_once<Paths>(kWindowPaths));
static_assert(window_options_detail::shows_each_once<MAMEOptions>(kWindowTexts, kWindowSwitches));

// Each switch of the globals is a saved flag whose key is the property's name (QML finds the
// flag by the key), and has a row above.
#define VX_SWITCH_IS_SAVED(name) \
    static_assert(option_key(&MAMEOptions::name) == #name, #name " is saved under its own name");
VX_WINDOW_SWITCHES(VX_SWITCH_IS_SAVED)
#undef VX_SWITCH_IS_SAVED
#define VX_ONE_SWITCH(name) +1
static_assert(std::size(kWindowSwitches) == 0 VX_WINDOW_SWITCHES(VX_ONE_SWITCH));
#undef VX_ONE_SWITCH

}  // namespace vx
