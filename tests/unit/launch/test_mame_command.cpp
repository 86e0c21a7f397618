#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/mame_command.h"

namespace vx {
namespace {

using Args = std::vector<std::string>;

// Everything off and empty: only the box argument is left.
MAMELaunchOptions nothing_set() { return MAMELaunchOptions{}; }

// The switches as the window starts.
MAMELaunchOptions initial_switches()
{
    MAMELaunchOptions o;
    o.verbose_mode = true;
    o.windowed_mode = true;
    o.skip_info_screen = true;
    o.disable_mouse_input = true;
    o.console_input = true;
    return o;
}

TEST(MAMELaunchArguments, TheWindowsInitialOptions)
{
    MAMELaunchOptions o = initial_switches();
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
        void (*set)(MAMELaunchOptions&);
        Args expected;
    };
    const std::vector<Case> cases = {
        {"nothing", [](MAMELaunchOptions&) {}, {""}},
        {"verbose alone, twice", [](MAMELaunchOptions& o) { o.verbose_mode = true; },
         {"-verbose", "-verbose", ""}},
        {"windowed", [](MAMELaunchOptions& o) { o.windowed_mode = true; }, {"-window", "-nomaximize", ""}},
        {"low latency", [](MAMELaunchOptions& o) { o.low_latency = true; },
         {"-autoframeskip", "-lowlatency", ""}},
        {"debug", [](MAMELaunchOptions& o) { o.debug_mode = true; }, {"-debug", ""}},
        {"skip info", [](MAMELaunchOptions& o) { o.skip_info_screen = true; }, {"-skip_gameinfo", ""}},
        {"no mouse", [](MAMELaunchOptions& o) { o.disable_mouse_input = true; }, {"-nomouse", ""}},
        {"console input", [](MAMELaunchOptions& o) { o.console_input = true; }, {"-background_input", ""}},
        {"no sound", [](MAMELaunchOptions& o) { o.disable_sound = true; }, {"-sound", "none", ""}},
        {"every switch",
         [](MAMELaunchOptions& o) {
             o.verbose_mode = o.windowed_mode = o.low_latency = o.debug_mode = true;
             o.skip_info_screen = o.disable_mouse_input = o.console_input = o.disable_sound = true;
             o.selected_box = "wtv2sony";
         },
         {"-verbose", "-window", "-nomaximize", "-verbose", "-autoframeskip", "-lowlatency", "-debug",
          "-skip_gameinfo", "-nomouse", "-background_input", "-sound", "none", "wtv2sony"}},
        // The BootROM: one final ".o" goes, case-sensitively.
        {"bios plain", [](MAMELaunchOptions& o) { o.selected_bootrom = "bootrom_flash"; },
         {"-bios", "bootrom_flash", ""}},
        {"bios .o", [](MAMELaunchOptions& o) { o.selected_bootrom = "bootrom.o"; }, {"-bios", "bootrom", ""}},
        {"bios .O", [](MAMELaunchOptions& o) { o.selected_bootrom = "bootrom.O"; }, {"-bios", "bootrom.O", ""}},
        {"bios .o.o", [](MAMELaunchOptions& o) { o.selected_bootrom = "bootrom.o.o"; },
         {"-bios", "bootrom.o", ""}},
        {"bios .o alone", [](MAMELaunchOptions& o) { o.selected_bootrom = ".o"; }, {"-bios", "", ""}},
        {"bios .o inside", [](MAMELaunchOptions& o) { o.selected_bootrom = "a.ob"; }, {"-bios", "a.ob", ""}},
        // Custom options: every single blank ends a piece.
        {"custom two words", [](MAMELaunchOptions& o) { o.custom_options = "-nothrottle  -speed "; },
         {"-nothrottle", "", "-speed", "", ""}},
        {"custom one word", [](MAMELaunchOptions& o) { o.custom_options = "-nothrottle"; }, {"-nothrottle", ""}},
        {"custom a blank", [](MAMELaunchOptions& o) { o.custom_options = " "; }, {"", "", ""}},
        {"custom keeps quotes", [](MAMELaunchOptions& o) { o.custom_options = "-x \"a b\""; },
         {"-x", "\"a", "b\"", ""}},
        // The empty box still takes its place between the custom options and the modem.
        {"empty box before modem",
         [](MAMELaunchOptions& o) {
             o.custom_options = "-c";
             o.selected_bitb_endpoint = "/dev/ttyUSB0";
         },
         {"-c", "", "-spot:modem", "null_modem", "-bitb", "/dev/ttyUSB0"}},
        {"endpoint letter in port", [](MAMELaunchOptions& o) { o.selected_bitb_endpoint = "host:11a2"; },
         {"", "-spot:modem", "null_modem", "-bitb", "host:11a2"}},
        {"endpoint two colons", [](MAMELaunchOptions& o) { o.selected_bitb_endpoint = "a:b:1122"; },
         {"", "-spot:modem", "null_modem", "-bitb", "a:b:1122"}},
        {"endpoint host name", [](MAMELaunchOptions& o) { o.selected_bitb_endpoint = "dial.example:1122"; },
         {"", "-spot:modem", "null_modem", "-bitb", "socket.dial.example:1122"}},
    };
    for (const Case& c : cases) {
        MAMELaunchOptions o = nothing_set();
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
    const std::vector<Case> cases = {
        {"127.0.0.1:1122", true}, {"h:1", true},        {"host:11a2", false}, {"a:b:1122", false},
        {":1122", false},         {"host:", false},     {"host", false},      {"/dev/ttyUSB0", false},
        {"", false},              {"host:1122 ", false}, {"host:+1", false},  {"h\xc3\xa9:12", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_socket_endpoint(c.endpoint), c.socket) << c.endpoint;
}

TEST(MAMELaunchArguments, TheCheckRunsRightAfterConsoleInput)
{
    MAMELaunchOptions o = initial_switches();
    o.disable_sound = true;
    o.selected_bootrom = "bootrom";
    std::vector<Args> seen;
    const Args args = mame_launch_arguments(o, [&](const Args& so_far) { seen.push_back(so_far); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (Args{"-verbose", "-window", "-nomaximize", "-verbose", "-skip_gameinfo",
                             "-nomouse", "-background_input"}));
    EXPECT_EQ(args.size(), seen[0].size() + 5) << "-sound none -bios bootrom and the box follow";

    o.console_input = false;
    seen.clear();
    (void)mame_launch_arguments(o, [&](const Args& so_far) { seen.push_back(so_far); });
    EXPECT_TRUE(seen.empty()) << "no check without console input";
}

TEST(MAMECommandLine, ProgramBlankArgumentsJoinedUnquoted)
{
    EXPECT_EQ(mame_command_line("/opt/mame/mame", {"-verbose", "-verbose", "wtv1sony"}),
              "/opt/mame/mame -verbose -verbose wtv1sony");
    // An empty argument is two blanks; an argument with a blank looks like two.
    EXPECT_EQ(mame_command_line("/m", {"-a", "", "b c", ""}), "/m -a  b c ");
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
    EXPECT_EQ(mame_ended_text.size(), 13u);
}

}  // namespace
}  // namespace vx
