/*
 * Tests that mame_launch_arguments turns a MAMEOptions record into MAME's argument list in a fixed
 * order, that is_socket_endpoint decides which BitB endpoints get a "socket." prefix, and that
 * mame_command_line and the console texts join and frame the result. Each case starts from
 * nothing_set, so only the options it sets add arguments. The box name is always emitted, even
 * when empty, so an all-off record yields {""}. The expected lists also pin quirks: "-verbose"
 * appears twice, custom options split on every single blank, and one trailing ".o" is cut from the
 * BootROM name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "launch/mame_command.h"

namespace vx {
namespace {

using Args = std::vector<std::string>;

// Everything off and empty, as the window gives it (every value present): only the box argument
// is left.
MAMEOptions nothing_set()
{
    MAMEOptions o;
    // Each row names a member pointer and its value_type, and this assigns value_type{} through
    // the pointer, so every option holds a present false or empty value rather than none.
    // remove_cvref_t strips the const& of the generic lambda's parameter so that value_type can be
    // named.
    for_each_option<MAMEOptions>([&](const auto& row) {
        o.*row.member = typename std::remove_cvref_t<decltype(row)>::value_type{};
    });
    return o;
}

// The switches as the window starts.
MAMEOptions initial_switches()
{
    // Starting from nothing_set leaves every option not listed here present and off.
    MAMEOptions o = nothing_set();
    o.verbose_mode = true;
    o.windowed_mode = true;
    o.skip_info_screen = true;
    o.disable_mouse_input = true;
    o.console_input = true;
    return o;
}

TEST(MAMELaunchArguments, TheWindowsInitialOptions)
{
    MAMEOptions o = initial_switches();
    o.selected_bootrom = "bootrom_flash";
    o.selected_box = "wtv1sony";
    o.selected_bitb_endpoint = "127.0.0.1:1122";
    EXPECT_EQ(mame_launch_arguments(o),
              (Args{"-verbose", "-window", "-nomaximize", "-verbose", "-skip_gameinfo", "-nomouse",
                    "-background_input", "-bios", "bootrom_flash", "wtv1sony", "-spot:modem",
                    "null_modem", "-bitb", "socket.127.0.0.1:1122"}));
}

TEST(MAMELaunchArguments, EachOptionInItsPlace)
{
    struct Case {
        const char* name;
        void (*set)(MAMEOptions&);
        Args expected;
    };
    // Every expected list ends with the box. Here it is the empty string, because nothing_set
    // leaves selected_box empty.
    const std::vector<Case> cases = {
        {"nothing", [](MAMEOptions&) {}, {""}},
        {"verbose alone, twice",
         [](MAMEOptions& o) { o.verbose_mode = true; },
         {"-verbose", "-verbose", ""}},
        {"windowed",
         [](MAMEOptions& o) { o.windowed_mode = true; },
         {"-window", "-nomaximize", ""}},
        {"low latency",
         [](MAMEOptions& o) { o.low_latency = true; },
         {"-autoframeskip", "-lowlatency", ""}},
        {"debug", [](MAMEOptions& o) { o.debug_mode = true; }, {"-debug", ""}},
        {"skip info", [](MAMEOptions& o) { o.skip_info_screen = true; }, {"-skip_gameinfo", ""}},
        {"no mouse", [](MAMEOptions& o) { o.disable_mouse_input = true; }, {"-nomouse", ""}},
        {"console input",
         [](MAMEOptions& o) { o.console_input = true; },
         {"-background_input", ""}},
        {"no sound", [](MAMEOptions& o) { o.disable_sound = true; }, {"-sound", "none", ""}},
        {"every switch",
         [](MAMEOptions& o) {
             o.verbose_mode = o.windowed_mode = o.low_latency = o.debug_mode = true;
             o.skip_info_screen = o.disable_mouse_input = o.console_input = o.disable_sound = true;
             // Naming a box replaces the trailing "" that every other case ends with.
             o.selected_box = "wtv2sony";
         },
         {"-verbose", "-window", "-nomaximize", "-verbose", "-autoframeskip", "-lowlatency",
          "-debug", "-skip_gameinfo", "-nomouse", "-background_input", "-sound", "none",
          "wtv2sony"}},
        // The BootROM: one final ".o" goes, case-sensitively.
        {"bios plain",
         [](MAMEOptions& o) { o.selected_bootrom = "bootrom_flash"; },
         {"-bios", "bootrom_flash", ""}},
        {"bios .o",
         [](MAMEOptions& o) { o.selected_bootrom = "bootrom.o"; },
         {"-bios", "bootrom", ""}},
        {"bios .O",
         [](MAMEOptions& o) { o.selected_bootrom = "bootrom.O"; },
         {"-bios", "bootrom.O", ""}},
        {"bios .o.o",
         [](MAMEOptions& o) { o.selected_bootrom = "bootrom.o.o"; },
         {"-bios", "bootrom.o", ""}},
        {"bios .o alone", [](MAMEOptions& o) { o.selected_bootrom = ".o"; }, {"-bios", "", ""}},
        {"bios .o inside",
         [](MAMEOptions& o) { o.selected_bootrom = "a.ob"; },
         {"-bios", "a.ob", ""}},
        // Custom options: every single blank ends a piece.
        {"custom two words",
         [](MAMEOptions& o) { o.custom_options = "-nothrottle  -speed "; },
         {"-nothrottle", "", "-speed", "", ""}},
        {"custom one word",
         [](MAMEOptions& o) { o.custom_options = "-nothrottle"; },
         {"-nothrottle", ""}},
        {"custom a blank", [](MAMEOptions& o) { o.custom_options = " "; }, {"", "", ""}},
        {"custom keeps quotes",
         [](MAMEOptions& o) { o.custom_options = "-x \"a b\""; },
         {"-x", "\"a", "b\"", ""}},
        // The empty box still takes its place between the custom options and the modem.
        {"empty box before modem",
         [](MAMEOptions& o) {
             // "/dev/ttyUSB0" is no host:port pair, so it goes to -bitb with no "socket." prefix.
             o.custom_options = "-c";
             o.selected_bitb_endpoint = "/dev/ttyUSB0";
         },
         {"-c", "", "-spot:modem", "null_modem", "-bitb", "/dev/ttyUSB0"}},
        {"endpoint letter in port",
         [](MAMEOptions& o) { o.selected_bitb_endpoint = "host:11a2"; },
         {"", "-spot:modem", "null_modem", "-bitb", "host:11a2"}},
        {"endpoint two colons",
         [](MAMEOptions& o) { o.selected_bitb_endpoint = "a:b:1122"; },
         {"", "-spot:modem", "null_modem", "-bitb", "a:b:1122"}},
        {"endpoint host name",
         [](MAMEOptions& o) { o.selected_bitb_endpoint = "dial.example:1122"; },
         {"", "-spot:modem", "null_modem", "-bitb", "socket.dial.example:1122"}},
    };
    // Each case gets a fresh record, so no setting carries over from the case before.
    for (const Case& c : cases) {
        MAMEOptions o = nothing_set();
        c.set(o);
        EXPECT_EQ(mame_launch_arguments(o), c.expected) << c.name;
    }
}

TEST(IsSocketEndpoint, HostColonDigitsOnly)
{
    struct Case {
        const char* endpoint;
        bool socket;
    };
    // Only a non-empty host, one colon and a non-empty run of digits pass. ":1122", "host:",
    // "host:+1" and a trailing blank all fail, while non-ASCII host bytes are accepted.
    const std::vector<Case> cases = {
        {"127.0.0.1:1122", true}, {"h:1", true},           {"host:11a2", false},
        {"a:b:1122", false},      {":1122", false},        {"host:", false},
        {"host", false},          {"/dev/ttyUSB0", false}, {"", false},
        {"host:1122 ", false},    {"host:+1", false},      {"h\xc3\xa9:12", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_socket_endpoint(c.endpoint), c.socket) << c.endpoint;
}

// The start checks that keys can reach MAME when console input is on; "-background_input" is
// then among the arguments, in its place.
TEST(MAMELaunchArguments, BackgroundInputExactlyWithConsoleInput)
{
    MAMEOptions o = initial_switches();
    o.disable_sound = true;
    o.selected_bootrom = "bootrom";
    const Args args = mame_launch_arguments(o);
    const Args up_to_console_input = {"-verbose",       "-window",  "-nomaximize",      "-verbose",
                                      "-skip_gameinfo", "-nomouse", "-background_input"};
    // The prefix is checked first so that slicing seven elements below cannot run past the end.
    ASSERT_GE(args.size(), up_to_console_input.size());
    EXPECT_EQ(Args(args.begin(), args.begin() + 7), up_to_console_input);
    // 7 + 5 = 12: the five that follow are "-sound", "none", "-bios", "bootrom" (no ".o" to cut)
    // and the empty box.
    EXPECT_EQ(args.size(), up_to_console_input.size() + 5)
        << "-sound none -bios bootrom and the box follow";

    o.console_input = false;
    const Args without = mame_launch_arguments(o);
    EXPECT_EQ(std::find(without.begin(), without.end(), "-background_input"), without.end())
        << "no check without console input";
}

// A record that holds no value for an option (one read from a file, say) counts as all off and
// empty.
TEST(MAMELaunchArguments, AbsentValuesAreOffAndEmpty)
{
    // A default-constructed record holds no values, and still yields only the empty box argument.
    EXPECT_EQ(mame_launch_arguments(MAMEOptions{}), Args{""});
    MAMEOptions o;
    o.console_input = true;
    o.selected_box = "wtv1sony";
    EXPECT_EQ(mame_launch_arguments(o), (Args{"-background_input", "wtv1sony"}));
}

TEST(MAMECommandLine, ProgramBlankArgumentsJoinedUnquoted)
{
    EXPECT_EQ(mame_command_line("/opt/mame/mame", {"-verbose", "-verbose", "wtv1sony"}),
              "/opt/mame/mame -verbose -verbose wtv1sony");
    // An empty argument is two blanks; an argument with a blank looks like two.
    EXPECT_EQ(mame_command_line("/m", {"-a", "", "b c", ""}), "/m -a  b c ");
    // Arguments are joined with one blank each and never quoted. With no arguments, the trailing
    // blank after the program still appears.
    EXPECT_EQ(mame_command_line("/m", {}), "/m ");
    // Not UTF-8: shown as nothing, the blanks stay.
    EXPECT_EQ(mame_command_line("/opt/\xff/mame", {"x"}), " x");
    EXPECT_EQ(mame_command_line("/m", {"a", "\xc3", "b"}), "/m a  b");
    EXPECT_EQ(mame_command_line("/m\xc3\xa9", {"\xc3\xa9"}), "/m\xc3\xa9 \xc3\xa9");
}

TEST(MAMEConsoleTexts, StartAndEnd)
{
    EXPECT_EQ(mame_starting_text("/m -verbose"), " \n \nStarting MAME: '/m -verbose'\n");
    EXPECT_EQ(mame_ended_text, " \nMAME Ended\n");
    // 13 = a blank, a newline, the ten characters of "MAME Ended" and a final newline.
    EXPECT_EQ(mame_ended_text.size(), 13u);
}

}  // namespace
}  // namespace vx
