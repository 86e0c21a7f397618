#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/option_table.h"

namespace vx {

// MAME's arguments for the launch options, in MAME's order, each one argument as it stands. An
// absent flag counts as off and an absent text as empty (the window's record has every value).
// "-background_input" stands among them exactly when console_input is on; whoever starts MAME
// then checks that keys can reach it.
std::vector<std::string> mame_launch_arguments(const MAMEOptions& options);

// "host:port" (no other colon, port all digits) as opposed to a serial device's path.
bool is_socket_endpoint(std::string_view endpoint);

// The command as the console shows it: the program, a blank and the arguments joined by blanks,
// unquoted. A program or argument that is not valid UTF-8 shows as the empty text.
std::string mame_command_line(const std::string& program,
                              const std::vector<std::string>& arguments);

// The console's texts around a run of MAME.
std::string mame_starting_text(const std::string& command_line);
inline constexpr std::string_view mame_ended_text = " \nMAME Ended\n";

}  // namespace vx
