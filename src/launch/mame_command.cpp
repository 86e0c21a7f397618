#include "launch/mame_command.h"

#include "config/utf8.h"

namespace vx {

namespace {

void append_split_at_blanks(std::vector<std::string>& out, std::string_view text)
{
    // Every blank ends a piece: leading, trailing and repeated blanks give empty arguments.
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = text.find(' ', start);
        if (blank == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return;
        }
        out.emplace_back(text.substr(start, blank - start));
        start = blank + 1;
    }
}

}  // namespace

bool is_socket_endpoint(std::string_view endpoint)
{
    const std::size_t colon = endpoint.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    const std::string_view port = endpoint.substr(colon + 1);
    if (port.empty())
        return false;
    for (char c : port)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::vector<std::string> mame_launch_arguments(const MAMELaunchOptions& o,
                                               const ArgumentsSoFar& after_console_input)
{
    std::vector<std::string> args;
    if (o.verbose_mode)
        args.emplace_back("-verbose");
    if (o.windowed_mode) {
        args.emplace_back("-window");
        args.emplace_back("-nomaximize");
    }
    // MAME gets verbose mode twice, around the window switches.
    if (o.verbose_mode)
        args.emplace_back("-verbose");
    if (o.low_latency) {
        args.emplace_back("-autoframeskip");
        args.emplace_back("-lowlatency");
    }
    if (o.debug_mode)
        args.emplace_back("-debug");
    if (o.skip_info_screen)
        args.emplace_back("-skip_gameinfo");
    if (o.disable_mouse_input)
        args.emplace_back("-nomouse");
    if (o.console_input) {
        args.emplace_back("-background_input");
        if (after_console_input)
            after_console_input(args);
    }
    if (o.disable_sound) {
        args.emplace_back("-sound");
        args.emplace_back("none");
    }
    if (!o.selected_bootrom.empty()) {
        args.emplace_back("-bios");
        std::string_view bios = o.selected_bootrom;
        if (bios.ends_with(".o"))
            bios.remove_suffix(2);
        args.emplace_back(bios);
    }
    if (!o.custom_options.empty())
        append_split_at_blanks(args, o.custom_options);
    // Always there, empty or not: MAME reads the box from this place.
    args.push_back(o.selected_box);
    if (!o.selected_bitb_endpoint.empty()) {
        args.emplace_back("-spot:modem");
        args.emplace_back("null_modem");
        args.emplace_back("-bitb");
        if (is_socket_endpoint(o.selected_bitb_endpoint))
            args.push_back("socket." + o.selected_bitb_endpoint);
        else
            args.push_back(o.selected_bitb_endpoint);
    }
    return args;
}

std::string mame_command_line(const std::string& program, const std::vector<std::string>& arguments)
{
    auto shown = [](const std::string& text) -> std::string_view {
        return is_valid_utf8(text) ? std::string_view(text) : std::string_view();
    };
    std::string line(shown(program));
    line += ' ';
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            line += ' ';
        line += shown(arguments[i]);
    }
    return line;
}

std::string mame_starting_text(const std::string& command_line)
{
    return " \n \nStarting MAME: '" + command_line + "'\n";
}

}  // namespace vx
