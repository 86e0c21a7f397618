#pragma once

// The launcher's saved options, each written once. A row names the option (its key in
// vexillo.toml, its member in the configuration record and its property in the UI globals) and
// the value that stands in for it where the file has none; a switch of the Start page adds its
// label, which the page translates in the "StartPage" context.
//
// Everything else is derived from these lists by expanding them with macros of one's own for the
// two kinds of row, TEXT(name, fallback) and FLAG(name, fallback, label): the records Paths and
// MAMEOptions, reading and writing the file (in list order, which is the file's layout), the
// defaults, what a load shows for a missing switch, the save of what the window shows, the
// globals' properties with their initial switch states, and the Start page's switches.

// [paths]
#define VX_PATH_OPTIONS(TEXT)  \
    TEXT(mame_path, "")        \
    TEXT(python_path, "")      \
    TEXT(pentrel_path, "")     \
    TEXT(last_opened_path, "")

// [mame_options]; a fallback of std::nullopt leaves the option absent.
#define VX_MAME_OPTIONS(TEXT, FLAG)                          \
    TEXT(selected_box, "wtv1sony")                           \
    TEXT(selected_bootrom, "")                               \
    TEXT(selected_bitb_endpoint, std::nullopt)               \
    FLAG(verbose_mode, true, "Verbose Mode")                 \
    FLAG(windowed_mode, true, "Windowed Mode")               \
    FLAG(low_latency, false, "Attempt Low Latency")          \
    FLAG(debug_mode, false, "Debug Mode")                    \
    FLAG(skip_info_screen, true, "Skip Info Screen")         \
    FLAG(disable_mouse_input, true, "Disable Mouse Input")   \
    FLAG(console_input, true, "Console Input")               \
    FLAG(disable_sound, false, "Disable Sound")              \
    TEXT(custom_options, "")

// For expansions that leave one kind of row out.
#define VX_OPTION_NONE(...)
