#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The window's launch options at the moment MAME is started.
struct MAMELaunchOptions {
    std::string selected_box;
    std::string selected_bootrom;
    std::string selected_bitb_endpoint;
    bool verbose_mode = false;
    bool windowed_mode = false;
    bool low_latency = false;
    bool debug_mode = false;
    bool skip_info_screen = false;
    bool disable_mouse_input = false;
    bool console_input = false;
    bool disable_sound = false;
    std::string custom_options;
};

// MAME's arguments for these options, in MAME's order, each one argument as it stands.
// `after_console_input` runs right after "-background_input" is added, with the arguments so
// far, before what follows it (the check of whether keys can reach MAME at all belongs there).
using ArgumentsSoFar = std::function<void(const std::vector<std::string>&)>;
std::vector<std::string> mame_launch_arguments(const MAMELaunchOptions& options,
                                               const ArgumentsSoFar& after_console_input = {});

// "host:port" (no other colon, port all digits) as opposed to a serial device's path.
bool is_socket_endpoint(std::string_view endpoint);

// The command as the console shows it: the program, a blank and the arguments joined by blanks,
// unquoted. A program or argument that is not valid UTF-8 shows as the empty text.
std::string mame_command_line(const std::string& program, const std::vector<std::string>& arguments);

// The console's texts around a run of MAME.
std::string mame_starting_text(const std::string& command_line);
inline constexpr std::string_view mame_ended_text = " \nMAME Ended\n";

}  // namespace vx
