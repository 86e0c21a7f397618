#include "launch/mame_command.h"

#include <array>
#include <optional>
#include <type_traits>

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

// What MAME gets for a switch that is on, in MAME's order: the switches come first, before the
// BootROM, the custom options, the box and the modem. A new saved flag needs its row here.
struct SwitchArguments {
    std::optional<bool> MAMEOptions::*flag;
    std::array<std::string_view, 2> arguments;  // an empty one stands for none
};

constexpr SwitchArguments kSwitchArguments[] = {
    {&MAMEOptions::verbose_mode, {"-verbose"}},
    {&MAMEOptions::windowed_mode, {"-window", "-nomaximize"}},
    // MAME gets verbose mode twice, around the window switches.
    {&MAMEOptions::verbose_mode, {"-verbose"}},
    {&MAMEOptions::low_latency, {"-autoframeskip", "-lowlatency"}},
    {&MAMEOptions::debug_mode, {"-debug"}},
    {&MAMEOptions::skip_info_screen, {"-skip_gameinfo"}},
    {&MAMEOptions::disable_mouse_input, {"-nomouse"}},
    {&MAMEOptions::console_input, {"-background_input"}},
    {&MAMEOptions::disable_sound, {"-sound", "none"}},
};

// Every saved flag reaches MAME: a switch without arguments would be one that does nothing.
constexpr bool each_flag_has_arguments()
{
    bool each = true;
    for_each_option<MAMEOptions>([&](const auto& option) {
        using Row = std::remove_cvref_t<decltype(option)>;
        if constexpr (std::is_same_v<typename Row::value_type, bool>) {
            bool found = false;
            for (const SwitchArguments& row : kSwitchArguments)
                found = found || row.flag == option.member;
            each = each && found;
        }
    });
    return each;
}
static_assert(each_flag_has_arguments());

std::string_view text_of(const std::optional<std::string>& text)
{
    return text ? std::string_view(*text) : std::string_view();
}

}  // namespace

bool is_socket_endpoint(std::string_view endpoint)
{
    const std::size_t colon = endpoint.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const std::string_view port = endpoint.substr(colon + 1);
    if (port.empty()) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    return true;
}

std::vector<std::string> mame_launch_arguments(const MAMEOptions& o)
{
    std::vector<std::string> args;
    for (const SwitchArguments& row : kSwitchArguments) {
        if (!(o.*row.flag).value_or(false)) continue;
        for (std::string_view argument : row.arguments) {
            if (!argument.empty()) args.emplace_back(argument);
        }
    }
    const std::string_view bootrom = text_of(o.selected_bootrom);
    if (!bootrom.empty()) {
        args.emplace_back("-bios");
        std::string_view bios = bootrom;
        if (bios.ends_with(".o")) bios.remove_suffix(2);
        args.emplace_back(bios);
    }
    const std::string_view custom = text_of(o.custom_options);
    if (!custom.empty()) append_split_at_blanks(args, custom);
    // Always there, empty or not: MAME reads the box from this place.
    args.emplace_back(text_of(o.selected_box));
    const std::string_view endpoint = text_of(o.selected_bitb_endpoint);
    if (!endpoint.empty()) {
        args.emplace_back("-spot:modem");
        args.emplace_back("null_modem");
        args.emplace_back("-bitb");
        if (is_socket_endpoint(endpoint))
            args.push_back("socket." + std::string(endpoint));
        else
            args.emplace_back(endpoint);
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
        if (i > 0) line += ' ';
        line += shown(arguments[i]);
    }
    return line;
}

std::string mame_starting_text(const std::string& command_line)
{
    return " \n \nStarting MAME: '" + command_line + "'\n";
}

}  // namespace vx
