// The configuration file. Each test points the executable's path at its own
// temporary folder (<tmp>/bin/vexillo), so "vexillo.toml beside the executable" is
// <tmp>/bin/vexillo.toml.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "platform/staged_file.h"
#include "support/child_process.h"
#include "support/fifo_watch.h"
#include "support/held_lock.h"
#include "support/killed_writers.h"
#include "support/temp_dir.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace vx {
// Readable failure output: the record in our own layout.
void PrintTo(const PersistentConfig& c, std::ostream* os)
{
    // The conversion fails when a text is not UTF-8. The placeholder keeps the failure message
    // printable in that case.
    auto text = persistent_config_to_toml(c);
    *os << (text ? "\n" + *text : "<not UTF-8>");
}
}  // namespace vx

namespace {

using vx::LauncherConfig;
using vx::MAMEOptions;
using vx::Paths;
using vx::PersistentConfig;
using vx::RunsMAME;

// Reads in binary mode, so CR, NUL and non-ASCII bytes compare exactly. A missing file reads as an
// empty string.
std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Truncates, so a shorter text fully replaces a longer one.
void write_file(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so a result
// compares directly with 0644. A failed stat is reported as a test failure.
mode_t mode_of(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Sorted, so comparisons with an expected list do not depend on the order of directory entries.
std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every optional member is empty. This differs from defaults(), where, for instance, selected_box
// holds "wtv1sony".
PersistentConfig all_absent() { return PersistentConfig{}; }

// Every value present and none of them a default.
PersistentConfig full()
{
    // The positional order of the members is the key order of kFullText. Each flag is the opposite
    // of its default, so a mapping that fell back to a default would show.
    PersistentConfig c;
    c.paths =
        Paths{"/opt/mame/webtv1", "/usr/bin/python3", "/opt/pentrel/pentrel.py", "/home/u/roms"};
    c.mame_options = MAMEOptions{
        "wtv2pal", "2.5.3-flash", "127.0.0.1:1122",  false, false, true, true, false, false,
        false,     true,          "-nothrottle -log"};
    return c;
}

// Texts that need escaping, and non-ASCII.
PersistentConfig tricky()
{
    PersistentConfig c = full();
    c.paths.mame_path = "C:\\Program Files\\\"MAME\"\\webtv1.exe";
    // The length is given so that the embedded NUL is kept; construction from a C string would
    // stop at it.
    c.paths.python_path = std::string("nul\0byte", 8);
    // Control characters that all need escaping in a TOML basic string, among them ones with no
    // short escape.
    c.paths.pentrel_path = "tab\there\nnew\rline\bback\fform\x01\x1f\x7f end";
    c.paths.last_opened_path = "/home/jos\xc3\xa9/\xe6\xbc\xa2\xe5\xad\x97/\xf0\x9f\x99\x82";
    // A present empty text, which must stay distinct from an absent one.
    c.mame_options.selected_bitb_endpoint = "";
    // Quotes, backslashes, a comment sign, triple quotes, an equals sign and brackets that must
    // come back as data, not as syntax.
    c.mame_options.custom_options = "-str '\"q\"' \\\\ # not a comment ''' \"\"\" = [x]";
    return c;
}

class ConfigTest : public ::testing::Test {
protected:
    // Each test gets a temporary folder of its own. The executable bin/vexillo never exists; only
    // its path matters, and it places the file at bin/vexillo.toml.
    void SetUp() override
    {
        root_ = temp_.path();
        bin_ = root_ / "bin";
        fs::create_directory(bin_);
        file_ = bin_ / "vexillo.toml";
        exe_ = vx::ExeLocation{bin_ / "vexillo"};
    }

    // Loads through exe_.config_file() rather than file_, so the path computation is exercised as
    // well.
    PersistentConfig load_text(const std::string& text)
    {
        write_file(file_, text);
        return vx::read_persistent_config(exe_.config_file());
    }

    vx::test::TempDir temp_;
    fs::path root_, bin_, file_;
    vx::ExeLocation exe_;
    // Only passed through to LauncherConfig::make.
    vx::ProcessSpawner spawner_;
};

// ---------------------------------------------------------------------------------------------
// Built-in defaults and the missing file.

TEST_F(ConfigTest, DefaultsAreTheBuiltInTable)
{
    // selected_bitb_endpoint is the one member that the defaults leave absent.
    const PersistentConfig d = PersistentConfig::defaults();
    EXPECT_EQ(d.paths.mame_path, std::optional<std::string>(""));
    EXPECT_EQ(d.paths.python_path, std::optional<std::string>(""));
    EXPECT_EQ(d.paths.pentrel_path, std::optional<std::string>(""));
    EXPECT_EQ(d.paths.last_opened_path, std::optional<std::string>(""));
    EXPECT_EQ(d.mame_options.selected_box, std::optional<std::string>("wtv1sony"));
    EXPECT_EQ(d.mame_options.selected_bootrom, std::optional<std::string>(""));
    EXPECT_EQ(d.mame_options.selected_bitb_endpoint, std::nullopt);
    EXPECT_EQ(d.mame_options.verbose_mode, std::optional<bool>(true));
    EXPECT_EQ(d.mame_options.windowed_mode, std::optional<bool>(true));
    EXPECT_EQ(d.mame_options.low_latency, std::optional<bool>(false));
    EXPECT_EQ(d.mame_options.debug_mode, std::optional<bool>(false));
    EXPECT_EQ(d.mame_options.skip_info_screen, std::optional<bool>(true));
    EXPECT_EQ(d.mame_options.disable_mouse_input, std::optional<bool>(true));
    EXPECT_EQ(d.mame_options.console_input, std::optional<bool>(true));
    EXPECT_EQ(d.mame_options.disable_sound, std::optional<bool>(false));
    EXPECT_EQ(d.mame_options.custom_options, std::optional<std::string>(""));
}

TEST_F(ConfigTest, NoFileGivesExactlyTheDefaultsAndAnEmptyMAMEPath)
{
    ASSERT_FALSE(fs::exists(file_));
    const LauncherConfig c = LauncherConfig::make(RunsMAME{}, exe_, spawner_);
    EXPECT_EQ(c.persistent_config, PersistentConfig::defaults());
    // An absent or empty mame_path resolves to an empty string.
    EXPECT_EQ(Paths::resolve_mame_path(c.persistent_config.paths.mame_path, exe_), "");
    EXPECT_EQ(c.mame_document, vx::MAMEDocument::empty());
    EXPECT_FALSE(fs::exists(file_)) << "loading must not create the file";
}

TEST_F(ConfigTest, MakeReadsTheFileBesideTheExecutableAfreshEachTime)
{
    write_file(file_, "[paths]\nmame_path = \"/nonexistent/webtv1\"\n[mame_options]\n");
    LauncherConfig c = LauncherConfig::make(RunsMAME{}, exe_, spawner_);
    EXPECT_EQ(c.persistent_config.paths.mame_path,
              std::optional<std::string>("/nonexistent/webtv1"));
    // Keys missing from a usable file stay absent and are not filled from the defaults.
    EXPECT_EQ(c.persistent_config.mame_options.selected_box, std::nullopt);

    write_file(file_, "[paths]\nmame_path = \"/nonexistent/other\"\n[mame_options]\n");
    c = LauncherConfig::make(RunsMAME{}, exe_, spawner_);
    EXPECT_EQ(c.persistent_config.paths.mame_path,
              std::optional<std::string>("/nonexistent/other"));

    // Another executable folder, another file.
    const fs::path other = root_ / "other";
    fs::create_directory(other);
    // A folder with no file beside the executable gives the defaults, whatever another folder
    // holds.
    exe_ = vx::ExeLocation{other / "vexillo"};
    EXPECT_EQ(LauncherConfig::make(RunsMAME{}, exe_, spawner_).persistent_config,
              PersistentConfig::defaults());
}

TEST_F(ConfigTest, ExecutablePathNotAvailable)
{
    write_file(file_, "[paths]\n[mame_options]\n");
    // With no executable path the folder is "", so the file is looked for at "/vexillo.toml" and
    // not at the one written above.
    exe_ = vx::ExeLocation{std::nullopt};
    EXPECT_EQ(exe_.dir(), "");
    EXPECT_EQ(exe_.config_file(), "/vexillo.toml");
    EXPECT_EQ(LauncherConfig::make(RunsMAME{}, exe_, spawner_).persistent_config,
              PersistentConfig::defaults());
    EXPECT_EQ(Paths::resolve_mame_path("./webtv1", exe_), "/./webtv1");

    const auto saved = LauncherConfig::save_persistent_config(full(), exe_);
    ASSERT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error().message.empty());
    // The failed save leaves the file in the test's folder untouched.
    EXPECT_EQ(read_file(file_), "[paths]\n[mame_options]\n");
}

TEST_F(ConfigTest, ExecutablePathWithoutParentUsesTheRootFolder)
{
    // A bare name, the root and an empty path all have an empty parent here, and each falls back
    // to the folder "".
    for (const char* exe : {"vexillo", "/", ""}) {
        exe_ = vx::ExeLocation{fs::path(exe)};
        EXPECT_EQ(exe_.dir(), "") << exe;
        EXPECT_EQ(exe_.config_file(), "/vexillo.toml") << exe;
        EXPECT_EQ(Paths::resolve_mame_path("./webtv1", exe_), "/./webtv1") << exe;
    }
    // A parent that cannot be turned into UTF-8 falls back to "" as well.
    exe_ = vx::ExeLocation{fs::path("/bad\xff/vexillo")};  // parent not UTF-8
    EXPECT_EQ(exe_.dir(), "");
    EXPECT_EQ(exe_.config_file(), "/vexillo.toml");
}

TEST_F(ConfigTest, TheFolderAndTheFileOfTheExecutable)
{
    EXPECT_EQ(exe_.dir(), bin_.string());
    EXPECT_EQ(exe_.config_file(), file_.string());
}

// ---------------------------------------------------------------------------------------------
// Reading: which files map and what they give.

struct LoadCase {
    const char* name;
    std::string text;
    // Called once for each run of a case, so every comparison gets a fresh record.
    std::function<PersistentConfig()> expected;  // PersistentConfig::defaults for "unusable"
};

// Starts from an all-absent record and lets f set the members, so an expectation names only what
// the file holds.
PersistentConfig with(std::function<void(PersistentConfig&)> f)
{
    PersistentConfig c;
    f(c);
    return c;
}

// Both an input and the exact text that persistent_config_to_toml writes for full().
const std::string kFullText =
    "[paths]\n"
    "mame_path = \"/opt/mame/webtv1\"\n"
    "python_path = \"/usr/bin/python3\"\n"
    "pentrel_path = \"/opt/pentrel/pentrel.py\"\n"
    "last_opened_path = \"/home/u/roms\"\n"
    "\n"
    "[mame_options]\n"
    "selected_box = \"wtv2pal\"\n"
    "selected_bootrom = \"2.5.3-flash\"\n"
    "selected_bitb_endpoint = \"127.0.0.1:1122\"\n"
    "verbose_mode = false\n"
    "windowed_mode = false\n"
    "low_latency = true\n"
    "debug_mode = true\n"
    "skip_info_screen = false\n"
    "disable_mouse_input = false\n"
    "console_input = false\n"
    "disable_sound = true\n"
    "custom_options = \"-nothrottle -log\"\n";

// The twelve options in member order, without the closing bracket, so that a case can close the
// array at once or append a thirteenth element first.
const std::string kOptionsArray12 =
    "[\"wtv2pal\", \"2.5.3-flash\", \"127.0.0.1:1122\", false, false, true, true, false, false, "
    "false, true, \"-nothrottle -log\"";

// A whole file is unusable, and gives the defaults, when either table is missing, when it does not
// parse or is not valid UTF-8, or when any recognised key has the wrong type; one bad key discards
// the good keys beside it. Unknown keys and tables are ignored, and table names and keys are
// case-sensitive.
std::vector<LoadCase> load_cases()
{
    // The defaults stand for an unusable file. all_absent marks a usable file that sets nothing.
    auto defaults = [] { return PersistentConfig::defaults(); };
    // Each name becomes part of the test's name, so the names must be unique and use only letters,
    // digits and underscores.
    return {
        // Whole-file failures.
        {"EmptyFile", "", defaults},
        {"OnlyComments", "# nothing\n\n", defaults},
        {"OnlyPaths",
         "[paths]\nmame_path = \"/m\"\npython_path = \"\"\npentrel_path = \"\"\nlast_opened_path = "
         "\"\"\n",
         defaults},
        {"OnlyMameOptions", "[mame_options]\nselected_box = \"wtv1sony\"\n", defaults},
        {"SyntaxError", "[paths]\nmame_path = \"/m\n[mame_options]\n", defaults},
        {"NotUtf8InComment", "# \xff\xfe\n[paths]\n[mame_options]\n", defaults},
        {"OverlongUtf8InComment", "# \xc0\xaf\n[paths]\n[mame_options]\n", defaults},
        {"SurrogateUtf8InComment", "# \xed\xa0\x80\n[paths]\n[mame_options]\n", defaults},
        {"TruncatedUtf8AtEnd", "[paths]\n[mame_options]\n# \xe6\xbc", defaults},
        {"NotUtf8InString", "[paths]\nmame_path = \"\xff\"\n[mame_options]\n", defaults},
        {"DuplicateKeyInPaths", "[paths]\nmame_path = \"/a\"\nmame_path = \"/a\"\n[mame_options]\n",
         defaults},
        {"DuplicateKeyQuotedForm",
         "[paths]\nmame_path = \"/a\"\n'mame_path' = \"/b\"\n[mame_options]\n", defaults},
        {"DuplicateTable", "[paths]\n[mame_options]\n[paths]\n", defaults},
        {"TableDefinedByDottedKeysAndHeader", "paths.mame_path = \"/a\"\n[paths]\n[mame_options]\n",
         defaults},
        {"InlineTableExtendedByHeader",
         "paths = { mame_path = \"/a\" }\n[paths.x]\n[mame_options]\n", defaults},
        {"PathsArrayOfTables", "[[paths]]\nmame_path = \"/a\"\n[mame_options]\n", defaults},
        {"PathsAnInteger", "paths = 5\n[mame_options]\n", defaults},
        {"PathsAString", "paths = \"/a\"\n[mame_options]\n", defaults},
        {"TablesNamedByCase", "[Paths]\n[MAME_OPTIONS]\n", defaults},

        // Wrong type for a recognised key.
        {"FlagAsString", "[paths]\n[mame_options]\nverbose_mode = \"true\"\n", defaults},
        {"FlagAsInteger", "[paths]\n[mame_options]\nlow_latency = 1\n", defaults},
        {"TextAsInteger", "[paths]\nmame_path = 5\n[mame_options]\n", defaults},
        {"TextAsFloat", "[paths]\n[mame_options]\nselected_bootrom = 2.5\n", defaults},
        {"TextAsBoolean", "[paths]\n[mame_options]\nselected_box = true\n", defaults},
        {"TextAsArray", "[paths]\n[mame_options]\ncustom_options = [\"-a\"]\n", defaults},
        {"TextAsTable", "[paths]\nlast_opened_path = { a = \"b\" }\n[mame_options]\n", defaults},
        {"TextAsDate", "[paths]\npentrel_path = 1979-05-27\n[mame_options]\n", defaults},
        {"TextAsDateTime",
         "[paths]\n[mame_options]\nselected_bitb_endpoint = 1979-05-27T07:32:00Z\n", defaults},
        {"ExtraKeyAndSectionAfterAFullFile", kFullText + "disable_sound_x = 1\n[extra]\n", full},
        {"WrongTypeLastKey",
         "[paths]\nmame_path = \"/a\"\n[mame_options]\nselected_box = \"b\"\ncustom_options = "
         "false\n",
         defaults},

        // Usable files.
        {"BothTablesEmpty", "[paths]\n[mame_options]\n", all_absent},
        {"FullFile", kFullText, full},
        {"MissingKeysStayAbsent",
         "[paths]\nmame_path = \"/m\"\n[mame_options]\nverbose_mode = false\n",
         [] {
             // Only the two keys present are set; every other member stays absent.
             return with([](PersistentConfig& c) {
                 c.paths.mame_path = "/m";
                 c.mame_options.verbose_mode = false;
             });
         }},
        {"EmptyTextIsPresent", "[paths]\npython_path = \"\"\n[mame_options]\nselected_box = ''\n",
         [] {
             // A literal '' and a basic "" both give a present, empty text.
             return with([](PersistentConfig& c) {
                 c.paths.python_path = "";
                 c.mame_options.selected_box = "";
             });
         }},
        {"ExtraKeysAndSectionsIgnored",
         "version = 3\nlist = [1, 2]\n[window]\ncolour = \"#60cdff\"\n[paths]\nmame_path = "
         "\"/m\"\nfoo = [1, { a = 2 }]\n"
         "Mame_Path = 7\n[paths.sub]\nx = 1\n[mame_options]\ncolour = 0x60cdff\nverbose_mode = "
         "true\n"
         "selected_box = \"wtv1sony\"\nwhen = 1979-05-27\n[zzz.deep]\nq = true\n",
         [] {
             // Unknown keys of any type are ignored, in the root, in both tables and in subtables.
             // Mame_Path differs in case, so it is an unknown key even though it holds an integer.
             return with([](PersistentConfig& c) {
                 c.paths.mame_path = "/m";
                 c.mame_options.verbose_mode = true;
                 c.mame_options.selected_box = "wtv1sony";
             });
         }},
        {"KeysAreCaseSensitive",
         "[paths]\nMAME_PATH = \"/m\"\n[mame_options]\nVerbose_Mode = \"x\"\n", all_absent},
        {"AllStringForms",
         "[paths]\nmame_path = 'C:\\mame\\webtv1'\npython_path = \"\"\"\nmulti\nline\"\"\"\n"
         "pentrel_path = '''\nraw \\n'''\n\"last_opened_path\" = "
         "\"\\u00e9\\U0001F642\\t\"\n[mame_options]\n",
         [] {
             return with([](PersistentConfig& c) {
                 c.paths.mame_path = "C:\\mame\\webtv1";
                 c.paths.python_path = "multi\nline";
                 c.paths.pentrel_path = "raw \\n";
                 c.paths.last_opened_path = "\xc3\xa9\xf0\x9f\x99\x82\t";
             });
         }},
        {"InlineTables",
         "paths = { mame_path = \"/m\" }\nmame_options = { debug_mode = true, custom_options = "
         "\"-x\" }\n",
         [] {
             // Inline tables are accepted in place of headers, for either table.
             return with([](PersistentConfig& c) {
                 c.paths.mame_path = "/m";
                 c.mame_options.debug_mode = true;
                 c.mame_options.custom_options = "-x";
             });
         }},
        {"DottedKeysInRoot",
         "paths.mame_path = \"/m\"\nmame_options.selected_box = "
         "\"wtv1dev\"\nmame_options.console_input = false\n",
         [] {
             // Dotted keys in the root create both tables.
             return with([](PersistentConfig& c) {
                 c.paths.mame_path = "/m";
                 c.mame_options.selected_box = "wtv1dev";
                 c.mame_options.console_input = false;
             });
         }},
        {"ThreePartNames", "[paths]\n[mame_options]\n[x.'y'.\"z\"]\na . b.c = 1.5\n", all_absent},
        {"DottedKeysUnderHeader", "[paths]\n[mame_options]\n\"disable_sound\" = true\n",
         [] { return with([](PersistentConfig& c) { c.mame_options.disable_sound = true; }); }},
        {"MixedForms", "mame_options = {}\n[paths]\nlast_opened_path = \"/r\"\n",
         [] { return with([](PersistentConfig& c) { c.paths.last_opened_path = "/r"; }); }},
        {"EmptyInlineTables", "paths = {}\nmame_options = {}\n", all_absent},
        {"ByteOrderMarkAccepted", "\xef\xbb\xbf[paths]\n[mame_options]\n", all_absent},
        {"CrLfLineEnds", "[paths]\r\nmame_path = \"/m\"\r\n[mame_options]\r\n",
         [] { return with([](PersistentConfig& c) { c.paths.mame_path = "/m"; }); }},
        // Inputs on which toml++'s Unicode helpers reach a point they declare unreachable.
        {"InvertedExclamationMarkAlone", "\xC2\xA1", defaults},
        {"SectionSignInAMultiLineString",
         "[paths]\nmame_path = \"\"\"\nx \xC2\xA7 y\"\"\"\n[mame_options]\n",
         [] { return with([](PersistentConfig& c) { c.paths.mame_path = "x \xC2\xA7 y"; }); }},

        // Sequence forms.
        {"PathsArrayOf4", "paths = [\"/m\", \"/p\", \"/t\", \"/l\"]\n[mame_options]\n",
         [] { return with([](PersistentConfig& c) {
                  // An array of four strings maps by position to mame_path, python_path,
                  // pentrel_path and last_opened_path.
                  c.paths = Paths{"/m", "/p", "/t", "/l"};
              }); }},
        {"PathsArrayOf3", "paths = [\"/m\", \"/p\", \"/t\"]\n[mame_options]\n", defaults},
        {"PathsArrayEmpty", "paths = []\n[mame_options]\n", defaults},
        {"PathsArrayOf5", "paths = [\"/m\", \"/p\", \"/t\", \"/l\", 5]\n[mame_options]\n",
         [] { return with([](PersistentConfig& c) {
                  // Elements after the fourth are ignored whatever their type. Fewer than four
                  // elements, or a non-string among the first four, makes the file unusable.
                  c.paths = Paths{"/m", "/p", "/t", "/l"};
              }); }},
        {"PathsArrayWrongElement", "paths = [\"/m\", \"/p\", 3, \"/l\"]\n[mame_options]\n",
         defaults},
        {"PathsArrayTableElement", "paths = [\"/m\", \"/p\", \"/t\", { a = 1 }]\n[mame_options]\n",
         defaults},
        {"MameOptionsOnlyInsidePaths", "[paths]\nmame_options = {}\n[x]\n", defaults},
        {"OptionsArray12", "mame_options = " + kOptionsArray12 + "]\n[paths]\n",
         [] {
             PersistentConfig c = full();
             // The array sets every option as full() does. The paths table is present but empty,
             // so all paths stay absent.
             c.paths = Paths{};
             return c;
         }},
        {"OptionsArray11",
         "mame_options = [\"wtv2pal\", \"2.5.3-flash\", \"127.0.0.1:1122\", false, false, true, "
         "true, false, false, false, true]\n[paths]\n",
         defaults},
        {"OptionsArray13", "mame_options = " + kOptionsArray12 + ", { extra = 1 }]\n[paths]\n",
         [] {
             // The thirteenth element, here a table, is ignored just as a fifth path is.
             PersistentConfig c = full();
             c.paths = Paths{};
             return c;
         }},
        {"OptionsArrayStringForFlag",
         "mame_options = [\"wtv2pal\", \"2.5.3-flash\", \"127.0.0.1:1122\", \"false\", false, "
         "true, true, false, false, false, true, \"-x\"]\n[paths]\n",
         defaults},
        {"OptionsArrayFlagForText",
         "mame_options = [\"wtv2pal\", \"2.5.3-flash\", true, false, false, true, true, false, "
         "false, false, true, \"-x\"]\n[paths]\n",
         defaults},
        {"OptionsArrayFlagForLastText",
         "mame_options = [\"wtv2pal\", \"2.5.3-flash\", \"e\", false, false, true, true, false, "
         "false, false, true, false]\n[paths]\n",
         defaults},
        {"BothArrays",
         "paths = [\"a\", \"b\", \"c\", \"d\"]\nmame_options = " + kOptionsArray12 + "]\n",
         [] {
             PersistentConfig c = full();
             // Both tables can be arrays at once.
             c.paths = Paths{"a", "b", "c", "d"};
             return c;
         }},
    };
}

// Prints only the case name, so a failure message does not dump the whole file text.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadTable : public ConfigTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTable, Maps)
{
    const LoadCase& c = GetParam();
    EXPECT_EQ(load_text(c.text), c.expected()) << "file:\n" << c.text;
}

// Gives each instance the name of its case.
INSTANTIATE_TEST_SUITE_P(Config, LoadTable, ::testing::ValuesIn(load_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// "a.a.a...", `parts` parts joined by `dot`.
std::string dotted(std::size_t parts, const std::string& part = "a", const std::string& dot = ".")
{
    // dotted(3) gives "a.a.a", and dotted(2, "'a'", " . ") gives "'a' . 'a'". The reserve allows
    // for one separator more than is used.
    std::string key;
    key.reserve(parts * (part.size() + dot.size()));
    for (std::size_t i = 0; i < parts; ++i) {
        if (i) key += dot;
        key += part;
    }
    return key;
}

TEST_F(ConfigTest, DeepKeysAndTableNamesGiveTheDefaults)
{
    // toml++ descends once for each part of a name: some 35,000 of them overflow the stack of a
    // loading worker. Each load runs on a thread of its own, with a worker's stack, in a child
    // process, so that a crash fails the test; the tables around the deep name would map.
    constexpr std::size_t kParts = 100000;
    // Both tables are present, so a loader that skipped the deep name would give all-absent values
    // and not the defaults the check expects.
    const std::string tables = "[paths]\n[mame_options]\n";
    const std::string deep = dotted(kParts);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"table header", tables + "[" + deep + "]\n"},
        {"header of an array of tables", tables + "[[" + deep + "]]\n"},
        {"dotted key in the root", deep + " = 1\n" + tables},
        {"dotted key under a header", tables + deep + " = true\n"},
        {"dotted key in an inline table", tables + "x = { " + deep + " = 1 }\n"},
        {"quoted parts, blanks around the dots",
         tables + "[" + dotted(kParts, "\"a\"", " . ") + "]\n"},
        {"literal parts", tables + dotted(kParts, "'a'") + " = 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The text must stay within the size bound, or the bound alone would give the defaults and
        // the deep name would never be parsed. With 100000 parts the plain name is 199999 bytes
        // long.
        ASSERT_LE(c.text.size(), vx::kConfigFileLimit);
        write_file(file_, c.text);
        const auto outcome = vx::test::run_in_child([&] {
            PersistentConfig loaded;
            // A fresh std::thread gets the default thread stack and not the main thread's, as a
            // loading worker does.
            std::thread([&] { loaded = vx::read_persistent_config(file_.string()); }).join();
            // The child's result is whether the load gave the defaults. A crash, for instance from
            // a stack overflow, makes the outcome not ok.
            return loaded == PersistentConfig::defaults();
        });
        EXPECT_TRUE(outcome.ok()) << outcome.describe();
    }
}

TEST_F(ConfigTest, DotsAndBracketsInStringsAndCommentsAreNoNames)
{
    // Long runs of dots in every string form and in comments, with the quotes and escapes that
    // end a string, or do not, around them: the file loads as it stands.
    const std::string dots = dotted(5000);
    // A header made of dots, placed inside strings and comments, where it must stay data.
    const std::string header = "[" + dots + "]";
    // The comment line holds a stray apostrophe and quotes that must not start a string.
    const std::string text = "# " + header +
        " it's a \"comment\"\n"
        "[paths] # " +
        dots +
        " '\n"
        "mame_path = \"" +
        header + "\\\" " + dots +
        "\"\n"
        "python_path = '" +
        header + " \"" + dots +
        "'\n"
        "pentrel_path = \"\"\"\n" +
        dots + "\n\"\" " + header + "\\\"\"\"" + dots +
        "\"\"\"\n"
        "last_opened_path = '''" +
        dots + "\n'' " + header +
        "'''\n"
        "[mame_options]\n"
        "selected_box = '''" +
        dots +
        "'''''\n"
        "selected_bootrom = \"\"\"" +
        dots +
        "\"\"\"\"\"\n"
        "custom_options = \"#\" # " +
        dots +
        " \"\n"
        "selected_bitb_endpoint = '#' #" +
        header + "\n";
    PersistentConfig expected;
    // The escaped quote in the basic string becomes a bare quote and does not end the string.
    expected.paths.mame_path = header + "\" " + dots;
    expected.paths.python_path = header + " \"" + dots;
    // The newline after the opening triple quotes is dropped. Two quotes cannot close the string,
    // and the escaped quote followed by two bare ones reads as three quote characters.
    expected.paths.pentrel_path = dots + "\n\"\" " + header + "\"\"\"" + dots;
    // No newline follows the opening quotes here, so nothing is dropped at the start.
    expected.paths.last_opened_path = dots + "\n'' " + header;
    // Up to two quotes may come just before the closing delimiter, so five closing apostrophes
    // leave two in the value; the same holds for the basic form below.
    expected.mame_options.selected_box = dots + "''";
    expected.mame_options.selected_bootrom = dots + "\"\"";
    // The comment sign inside the quotes is data; the one after the string starts a comment, whose
    // stray quote is ignored.
    expected.mame_options.custom_options = "#";
    expected.mame_options.selected_bitb_endpoint = "#";
    EXPECT_EQ(load_text(text), expected);
}

TEST_F(ConfigTest, AFileLargerThanTheBoundGivesTheDefaults)
{
    // A usable file, filled up to the bound with a comment, loads; a byte more, and it does not.
    std::string text = kFullText + "#";
    // With s the size of kFullText plus "#", s plus (limit - s - 1) filler plus the newline comes
    // to exactly the limit.
    text += std::string(vx::kConfigFileLimit - text.size() - 1, 'x') + "\n";
    ASSERT_EQ(text.size(), vx::kConfigFileLimit);
    EXPECT_EQ(load_text(text), full());
    // One byte over the bound makes the same usable text give the defaults.
    EXPECT_EQ(load_text(text + "\n"), PersistentConfig::defaults());
}

TEST_F(ConfigTest, AFolderNamedLikeTheFileGivesTheDefaults)
{
    fs::create_directory(file_);
    // Reading a directory at the file's path gives the defaults rather than an error.
    EXPECT_EQ(vx::read_persistent_config(file_.string()), PersistentConfig::defaults());
    EXPECT_EQ(LauncherConfig::make(RunsMAME{}, exe_, spawner_).persistent_config,
              PersistentConfig::defaults());
}

TEST_F(ConfigTest, ANulByteOutsideAStringGivesTheDefaults)
{
    static const char kText[] = "[paths]\n\0\n[mame_options]\n";
    // The size drops only the terminating NUL and keeps the one inside; construction from the bare
    // pointer would stop at the embedded NUL.
    EXPECT_EQ(load_text(std::string(kText, sizeof kText - 1)), PersistentConfig::defaults());
}

// ---------------------------------------------------------------------------------------------
// Writing: the exact layout.

TEST_F(ConfigTest, WrittenTextOfAFullRecord)
{
    auto text = vx::persistent_config_to_toml(full());
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, kFullText);
}

TEST_F(ConfigTest, WrittenTextOfTheDefaults)
{
    auto text = vx::persistent_config_to_toml(PersistentConfig::defaults());
    ASSERT_TRUE(text.ok());
    // The defaults leave selected_bitb_endpoint absent, so it has no line. A blank line always
    // separates the two tables.
    EXPECT_EQ(*text,
              "[paths]\nmame_path = \"\"\npython_path = \"\"\npentrel_path = "
              "\"\"\nlast_opened_path = \"\"\n"
              "\n[mame_options]\nselected_box = \"wtv1sony\"\nselected_bootrom = \"\"\n"
              "verbose_mode = true\nwindowed_mode = true\nlow_latency = false\ndebug_mode = false\n"
              "skip_info_screen = true\ndisable_mouse_input = true\nconsole_input = true\n"
              "disable_sound = false\ncustom_options = \"\"\n");
}

TEST_F(ConfigTest, AllAbsentTablesAreWrittenAsHeadersAlone)
{
    auto text = vx::persistent_config_to_toml(all_absent());
    ASSERT_TRUE(text.ok());
    // Both headers are always written, with the blank line between them, even when nothing else
    // is.
    EXPECT_EQ(*text, "[paths]\n\n[mame_options]\n");

    PersistentConfig only_options = all_absent();
    only_options.mame_options.windowed_mode = false;
    EXPECT_EQ(*vx::persistent_config_to_toml(only_options),
              "[paths]\n\n[mame_options]\nwindowed_mode = false\n");

    PersistentConfig only_paths = all_absent();
    only_paths.paths.last_opened_path = "/x";
    EXPECT_EQ(*vx::persistent_config_to_toml(only_paths),
              "[paths]\nlast_opened_path = \"/x\"\n\n[mame_options]\n");
}

TEST_F(ConfigTest, AbsentMembersAreLeftOutInKeyOrder)
{
    // The members are set out of key order; the output follows the fixed key order and skips
    // absent members.
    PersistentConfig c = all_absent();
    c.paths.pentrel_path = "p";
    c.paths.mame_path = "m";
    c.mame_options.custom_options = "c";
    c.mame_options.selected_bitb_endpoint = "e";
    c.mame_options.disable_mouse_input = true;
    EXPECT_EQ(
        *vx::persistent_config_to_toml(c),
        "[paths]\nmame_path = \"m\"\npentrel_path = \"p\"\n\n[mame_options]\n"
        "selected_bitb_endpoint = \"e\"\ndisable_mouse_input = true\ncustom_options = \"c\"\n");
}

TEST_F(ConfigTest, TextsAreEscapedAsTomlBasicStrings)
{
    PersistentConfig c = all_absent();
    c.paths.mame_path = "q\"b\\s\bt\tn\nf\fr\r";
    c.paths.python_path = std::string("\x00\x01\x1f\x7f", 4);
    // Valid non-ASCII bytes are written as they are, and an apostrophe, # or = needs no escape
    // inside a basic string.
    c.paths.pentrel_path = "\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x99\x82 ' # =";
    EXPECT_EQ(*vx::persistent_config_to_toml(c),
              "[paths]\n"
              "mame_path = \"q\\\"b\\\\s\\bt\\tn\\nf\\fr\\r\"\n"
              "python_path = \"\\u0000\\u0001\\u001F\\u007F\"\n"
              "pentrel_path = \"\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x99\x82 ' # =\"\n"
              "\n[mame_options]\n");
}

TEST_F(ConfigTest, TextThatIsNotUtf8CannotBeWrittenAndNothingIsWritten)
{
    PersistentConfig c = full();
    c.mame_options.custom_options = "bad \xff";
    EXPECT_FALSE(vx::persistent_config_to_toml(c).ok());
    const auto saved = LauncherConfig::save_persistent_config(c, exe_);
    ASSERT_FALSE(saved.ok());
    // The error names the key whose text could not be written.
    EXPECT_NE(saved.error().message.find("custom_options"), std::string::npos)
        << saved.error().message;
    // The conversion fails before anything touches the folder, so not even a temporary file is
    // made.
    EXPECT_TRUE(names_in(bin_).empty());

    write_file(file_, kFullText);
    c = full();
    c.paths.mame_path = "\xed\xa0\x80";  // an encoded surrogate
    EXPECT_FALSE(LauncherConfig::save_persistent_config(c, exe_).ok());
    // An existing file stays as it was, byte for byte, and no temporary file is left beside it.
    EXPECT_EQ(read_file(file_), kFullText);
    EXPECT_EQ(names_in(bin_), std::vector<std::string>{"vexillo.toml"});
}

// ---------------------------------------------------------------------------------------------
// Save and load.

struct RoundTripCase {
    const char* name;
    std::function<PersistentConfig()> make;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public ConfigTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, SaveThenLoadGivesTheSameValues)
{
    // Checks both the exact bytes on disk and that a fresh load gives the same record, absent
    // members included.
    const PersistentConfig c = GetParam().make();
    const auto saved = LauncherConfig::save_persistent_config(c, exe_);
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(read_file(file_), *vx::persistent_config_to_toml(c));
    EXPECT_EQ(LauncherConfig::make(RunsMAME{}, exe_, spawner_).persistent_config, c);
}

INSTANTIATE_TEST_SUITE_P(
    Config, RoundTrip,
    ::testing::Values(RoundTripCase{"Full", full}, RoundTripCase{"TextsThatNeedEscaping", tricky},
                      RoundTripCase{"AllAbsent", all_absent},
                      RoundTripCase{"Defaults", [] { return PersistentConfig::defaults(); }},
                      RoundTripCase{"SomeAbsent",
                                    [] {
                                        // Mixes absent members with present ones that need
                                        // escaping.
                                        PersistentConfig c = tricky();
                                        c.mame_options.verbose_mode.reset();
                                        c.paths.python_path.reset();
                                        return c;
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigTest, SavedFileHoldsEveryKeyInTheLayout)
{
    ASSERT_TRUE(LauncherConfig::save_persistent_config(tricky(), exe_).ok());
    std::vector<std::string> lines;
    std::istringstream in(read_file(file_));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // One header, four paths, a blank line, a header and twelve options: 19 lines. tricky() has
    // every member present, and its newlines are written as escapes, so they never split a line.
    ASSERT_EQ(lines.size(), 1u + 4u + 1u + 1u + 12u);
    EXPECT_EQ(lines[0], "[paths]");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "[mame_options]");
    const char* keys[] = {"mame_path", "python_path", "pentrel_path", "last_opened_path"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lines[1 + i].rfind(std::string(keys[i]) + " = \"", 0), 0u) << lines[1 + i];
    EXPECT_EQ(lines[7].rfind("selected_box = ", 0), 0u);
    EXPECT_EQ(lines[18].rfind("custom_options = ", 0), 0u);
    // The last line ends with a newline.
    EXPECT_EQ(read_file(file_).back(), '\n');
}

TEST_F(ConfigTest, SaveReplacesAnExistingFileWhole)
{
    // The old file is much longer than the new text, so a save that did not replace it whole would
    // leave the tail behind.
    write_file(
        file_,
        kFullText + "# a long tail that must not survive\n" + std::string(10000, '#') + "\n");
    ASSERT_TRUE(LauncherConfig::save_persistent_config(all_absent(), exe_).ok());
    EXPECT_EQ(read_file(file_), "[paths]\n\n[mame_options]\n");
    EXPECT_EQ(LauncherConfig::make(RunsMAME{}, exe_, spawner_).persistent_config, all_absent());
}

// ---------------------------------------------------------------------------------------------
// The atomic replacement.

class Umask {
public:
    // Sets the process-wide file mask and restores the old one when the scope ends; every thread
    // of the process sees the change.
    explicit Umask(mode_t m) : old_(::umask(m)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST_F(ConfigTest, NoTemporaryFileIsLeftBehind)
{
    ASSERT_TRUE(LauncherConfig::save_persistent_config(full(), exe_).ok());
    ASSERT_TRUE(LauncherConfig::save_persistent_config(tricky(), exe_).ok());
    // After two saves, one replacing the other, only the file itself is left in the folder.
    EXPECT_EQ(names_in(bin_), std::vector<std::string>{"vexillo.toml"});
}

TEST_F(ConfigTest, NewFileGets0666NarrowedByTheUmask)
{
    {
        // 0666 with 022 masked off gives 0644; 077 gives 0600 and 0 leaves 0666.
        Umask mask(022);
        ASSERT_TRUE(LauncherConfig::save_persistent_config(full(), exe_).ok());
    }
    EXPECT_EQ(mode_of(file_), 0644u);
    fs::remove(file_);
    {
        Umask mask(077);
        ASSERT_TRUE(LauncherConfig::save_persistent_config(full(), exe_).ok());
    }
    EXPECT_EQ(mode_of(file_), 0600u);
    fs::remove(file_);
    {
        Umask mask(0);
        ASSERT_TRUE(LauncherConfig::save_persistent_config(full(), exe_).ok());
    }
    EXPECT_EQ(mode_of(file_), 0666u);
}

TEST_F(ConfigTest, ExistingFileKeepsItsPermissionBits)
{
    Umask mask(022);
    // These modes are kept although the umask is 022: 0606 and 0666 keep write access for others,
    // and 0755 keeps execute bits a new file never gets.
    for (mode_t mode : {0600u, 0640u, 0606u, 0666u, 0755u}) {
        write_file(file_, "old\n");
        ASSERT_EQ(::chmod(file_.c_str(), mode), 0);
        ASSERT_TRUE(LauncherConfig::save_persistent_config(full(), exe_).ok());
        EXPECT_EQ(mode_of(file_), mode) << std::oct << mode;
        EXPECT_EQ(read_file(file_), kFullText);
    }
}

TEST_F(ConfigTest, ASymbolicLinkIsWrittenThroughAndAMissingTargetIsCreated)
{
    // An existing target keeps its permission bits; a missing one is created through the link,
    // with 0666 narrowed by the umask.
    const fs::path real_dir = root_ / "dotfiles";
    const fs::path real = real_dir / "vexillo.toml";
    fs::create_directory(real_dir);
    // The relative target resolves from bin_, to root_/dotfiles/vexillo.toml.
    fs::create_symlink("../dotfiles/vexillo.toml", file_);
    // A target created through a dangling link gets 0666 without 027, which is 0640.
    Umask mask(027);
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        // Removed at the start of each round, so the dangling round has no target.
        fs::remove(real);
        if (!dangling) {
            write_file(real, "old\n");
            ::chmod(real.c_str(), 0604);
        }
        ASSERT_TRUE(LauncherConfig::save_persistent_config(full(), exe_).ok());
        // The link itself is kept and is not replaced by a regular file.
        EXPECT_TRUE(fs::is_symlink(file_));
        EXPECT_EQ(read_file(real), kFullText);
        EXPECT_EQ(mode_of(real), dangling ? 0640u : 0604u);
        // No temporary file is left in either folder.
        EXPECT_EQ(names_in(real_dir), std::vector<std::string>{"vexillo.toml"});
        EXPECT_EQ(names_in(bin_), std::vector<std::string>{"vexillo.toml"});
        EXPECT_EQ(LauncherConfig::make(RunsMAME{}, exe_, spawner_).persistent_config, full());
    }
}

TEST_F(ConfigTest, AFolderNamedLikeTheFileIsAnErrorAndStays)
{
    fs::create_directory(file_);
    const auto saved = LauncherConfig::save_persistent_config(full(), exe_);
    ASSERT_FALSE(saved.ok());
    // The error message names the file.
    EXPECT_NE(saved.error().message.find("vexillo.toml"), std::string::npos)
        << saved.error().message;
    EXPECT_TRUE(fs::is_directory(file_));
    EXPECT_EQ(names_in(bin_), std::vector<std::string>{"vexillo.toml"});
}

TEST_F(ConfigTest, AFIFONamedLikeTheFileGivesTheDefaultsWithoutWaiting)
{
    // Nothing writes to the FIFO: a load that opened it would wait for ever. Let such a load go
    // after a few seconds, and fail.
    ASSERT_EQ(::mkfifo(file_.c_str(), 0666), 0);
    PersistentConfig loaded;
    // The load must return by itself, giving the defaults, and must not block on the FIFO until
    // the helper lets it go.
    EXPECT_FALSE(vx::test::waited_on(file_, [&] {
        loaded = vx::read_persistent_config(file_.string());
    })) << "the load waited on the FIFO";
    EXPECT_EQ(loaded, PersistentConfig::defaults());
}

TEST_F(ConfigTest, AMissingFolderIsAnError)
{
    // The folder does not exist; saving must fail and must not create it.
    exe_ = vx::ExeLocation{root_ / "missing" / "vexillo"};
    const auto saved = LauncherConfig::save_persistent_config(full(), exe_);
    ASSERT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error().message.empty());
    EXPECT_FALSE(fs::exists(root_ / "missing"));
}

// Runs `body` as the user nobody: 0 when it passed, -1 when privileges cannot be dropped (the
// test is then skipped), 1 when it failed.
int run_unprivileged(const std::function<bool()>& body)
{
    // The body runs in a child process as the user nobody, so chmod limits apply even when the
    // tests run as root.
    const auto outcome = vx::test::run_in_child(body, {.as_nobody = true});
    if (outcome.kind == vx::test::ChildOutcome::cannot_drop_root) return -1;
    return outcome.ok() ? 0 : 1;
}

ino_t inode_of(const fs::path& p)
{
    // The inode tells an in-place write, which keeps it, from a replacement by rename, which
    // brings a new one.
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_ino;
}

TEST_F(ConfigTest, AWritableFileInAReadOnlyFolderIsWrittenInPlace)
{
    // Also when an interrupted save left its temporary file there before the folder was made
    // read-only: it cannot be removed now, and is left as it is.
    for (const bool leftover : {false, true}) {
        SCOPED_TRACE(leftover ? "with a leftover temporary file" : "alone");
        ::chmod(bin_.c_str(), 0755);
        write_file(file_, kFullText);
        ::chmod(file_.c_str(), 0666);
        // The same name a save uses for its temporary file, so the leftover stands where a save
        // would put its own.
        const std::string temporary = vx::temporary_name(file_.string());
        if (leftover) {
            write_file(temporary, "half a fi");
            ::chmod(temporary.c_str(), 0666);
        }
        ::chmod(root_.c_str(), 0755);
        ::chmod(bin_.c_str(), 0555);
        const ino_t inode = inode_of(file_);
        const int status = run_unprivileged(
            [&] { return LauncherConfig::save_persistent_config(tricky(), exe_).ok(); });
        if (status == -1) GTEST_SKIP() << "cannot drop root privileges here";
        EXPECT_EQ(status, 0) << "the save must succeed";
        EXPECT_EQ(read_file(file_), *vx::persistent_config_to_toml(tricky()));
        // The same inode shows that the file was written in place and not replaced.
        EXPECT_EQ(inode_of(file_), inode);
        EXPECT_EQ(mode_of(file_), 0666u);
        // The leftover cannot be removed from the read-only folder, so it stays beside the file.
        EXPECT_EQ(names_in(bin_).size(), leftover ? 2u : 1u);
    }
}

TEST_F(ConfigTest, ANewFileInAReadOnlyFolderIsAnError)
{
    ::chmod(root_.c_str(), 0755);
    ::chmod(bin_.c_str(), 0555);
    const int status = run_unprivileged([&] {
        const auto saved = LauncherConfig::save_persistent_config(full(), exe_);
        return !saved.ok() && !saved.error().message.empty();
    });
    if (status == -1) GTEST_SKIP() << "cannot drop root privileges here";
    EXPECT_EQ(status, 0) << "the save must return an error";
    // With no file to write into and no right to create one, nothing appears in the folder.
    EXPECT_TRUE(names_in(bin_).empty());
}

TEST_F(ConfigTest, AFileWhoseRenameIsRefusedIsWrittenInPlace)
{
    // A shared folder with the sticky bit: anyone may make files there, but only the owner of
    // vexillo.toml may rename over it. Another user who may write the file saves in place.
    write_file(file_, kFullText);
    ::chmod(file_.c_str(), 0666);
    ::chmod(root_.c_str(), 0755);
    ::chmod(bin_.c_str(), 01777);
    // Without root, the saving child cannot be a user other than the file's owner.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to save as another user than the file's owner";
    const int status = run_unprivileged(
        [&] { return LauncherConfig::save_persistent_config(tricky(), exe_).ok(); });
    if (status == -1) GTEST_SKIP() << "cannot drop root privileges here";
    EXPECT_EQ(status, 0) << "the save must succeed";
    EXPECT_EQ(read_file(file_), *vx::persistent_config_to_toml(tricky()));
    // The temporary file made before the refused rename is removed again.
    EXPECT_EQ(names_in(bin_), std::vector<std::string>{"vexillo.toml"});
}

TEST_F(ConfigTest, AHardLinkedFileStaysLinked)
{
    write_file(file_, kFullText);
    const fs::path other = root_ / "other-name.toml";
    // The second name is in root_, so names_in(bin_) does not count it.
    fs::create_hard_link(file_, other);
    ASSERT_TRUE(LauncherConfig::save_persistent_config(tricky(), exe_).ok());
    const std::string expected = *vx::persistent_config_to_toml(tricky());
    EXPECT_EQ(read_file(file_), expected);
    EXPECT_EQ(read_file(other), expected);
    // Both names still share one inode holding the new text, so the save wrote in place and did
    // not rename.
    EXPECT_EQ(fs::hard_link_count(file_), 2u);
    EXPECT_EQ(inode_of(file_), inode_of(other));
    EXPECT_EQ(names_in(bin_), std::vector<std::string>{"vexillo.toml"});
}

TEST_F(ConfigTest, ALockThatAnotherProgramKeepsIsWaitedForOnlyAWhile)
{
    // Another user's program takes a lock on the file (reading it is enough) and keeps it: a
    // load still reads the file, and a save that must write in place (the file has a second
    // name) fails, leaving it as it was. A lock let go soon is waited for, as the launcher's own
    // readers and writers let go of theirs.
    const struct {
        const char* what;
        int how;
        bool save;
        bool let_go_soon;
    } cases[] = {
        {"an exclusive lock, at a load", LOCK_EX, false, false},
        {"a shared lock, at a save in place", LOCK_SH, true, false},
        {"a shared lock let go soon, at a save in place", LOCK_SH, true, true},
    };
    ::chmod(root_.c_str(), 0755);
    ::chmod(bin_.c_str(), 0755);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The second name from the previous round is removed, so create_hard_link can make it
        // again.
        fs::remove(root_ / "other-name.toml");
        write_file(file_, kFullText);
        ::chmod(file_.c_str(), 0644);
        // The second name makes the save write in place, where the lock matters.
        fs::create_hard_link(file_, root_ / "other-name.toml");
        vx::test::HeldLock lock(file_, c.how);
        ASSERT_TRUE(lock.held());
        std::thread letting_go;
        if (c.let_go_soon) {
            // Lets go of the lock 50 ms after the save starts to wait on it.
            letting_go = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                lock.let_go();
            });
        }
        PersistentConfig loaded;
        bool saved = false;
        // A load under an exclusive lock still returns full(). A shared lock that is kept makes
        // the in-place save give up and leave kFullText, while one let go after 50 ms lets the
        // save finish. In each case the body must return without waiting the lock out.
        EXPECT_FALSE(lock.waited_for([&] {
            if (c.save)
                saved = LauncherConfig::save_persistent_config(tricky(), exe_).ok();
            else
                loaded = vx::read_persistent_config(file_.string());
        })) << "it waited for the lock";
        // Joined before the checks, so the lock has been let go whatever the outcome.
        if (letting_go.joinable()) letting_go.join();
        if (!c.save) {
            EXPECT_EQ(loaded, full());
        } else if (c.let_go_soon) {
            EXPECT_TRUE(saved);
            EXPECT_EQ(read_file(file_), *vx::persistent_config_to_toml(tricky()));
        } else {
            EXPECT_FALSE(saved);
            EXPECT_EQ(read_file(file_), kFullText);
        }
        EXPECT_EQ(names_in(bin_), std::vector<std::string>{"vexillo.toml"});
    }
}

TEST_F(ConfigTest, AReadOnlyFileInAWritableFolderIsNotReplaced)
{
    // As an in-place write would: a file its user made read-only stays as it is.
    write_file(file_, kFullText);
    ::chmod(file_.c_str(), 0444);
    ::chmod(root_.c_str(), 0755);
    ::chmod(bin_.c_str(), 0777);
    // The file cannot be written by its mode, yet the folder would allow a rename over it; the
    // save must still refuse.
    const int status = run_unprivileged(
        [&] { return !LauncherConfig::save_persistent_config(tricky(), exe_).ok(); });
    if (status == -1) GTEST_SKIP() << "cannot drop root privileges here";
    EXPECT_EQ(status, 0) << "the save must return an error";
    EXPECT_EQ(read_file(file_), kFullText);
    EXPECT_EQ(names_in(bin_), std::vector<std::string>{"vexillo.toml"});
}

TEST_F(ConfigTest, AFailedWriteRemovesTheTemporaryFileAndKeepsTheOldFile)
{
    // The temporary file is created, then writing it fails (file size limit): the error carries
    // the cause, the temporary file is removed and vexillo.toml is untouched.
    write_file(file_, kFullText);
    // The size limit is set in a forked child, so it does not bind the test process.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 4096;
        // Exit code 2 marks a limit that could not be set, which the parent reports as a failure.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        PersistentConfig big = full();
        // 100000 bytes are far over the 4096-byte limit, so creating the temporary file succeeds
        // and writing it fails.
        big.mame_options.custom_options = std::string(100000, 'x');
        const auto saved = LauncherConfig::save_persistent_config(big, exe_);
        const std::string cause = std::error_code(EFBIG, std::generic_category()).message();
        ::_exit(!saved.ok() && saved.error().message.find(cause) != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must fail with the cause in its message";
    // The old file is intact and the temporary file has been removed.
    EXPECT_EQ(read_file(file_), kFullText);
    EXPECT_EQ(names_in(bin_), std::vector<std::string>{"vexillo.toml"});
}

// Two usable files of different sizes, saved by turns while another thread loads: a load must
// give one of them whole, never the defaults that a truncated or half-written file would give.
struct TornLoads {
    PersistentConfig a = full();
    // 20000 filler bytes make b much larger than a, so a truncated or half-written file would not
    // parse as either record.
    PersistentConfig b = [] {
        PersistentConfig c = tricky();
        c.mame_options.custom_options = std::string(20000, 'x');
        return c;
    }();

    // The loads that gave neither file, of how many.
    std::pair<int, int> run(const vx::ExeLocation& exe_, int saves)
    {
        std::atomic<bool> done{false};
        std::atomic<int> loads{0}, bad{0};
        std::thread reader([&] {
            while (!done.load()) {
                const PersistentConfig got = vx::read_persistent_config(exe_.config_file());
                // Anything other than a or b, the defaults included, counts as a torn load.
                if (!(got == a) && !(got == b)) ++bad;
                ++loads;
            }
        });
        bool saves_ok = true;
        // Keeps saving for at least saves rounds and until the reader has made at least saves / 2
        // loads, stopping at the first failed save. With 400 that means at least 400 saves and 200
        // loads, and odd rounds save a while even ones save b.
        for (int i = 0; saves_ok && (i < saves || loads.load() < saves / 2); ++i)
            saves_ok = LauncherConfig::save_persistent_config(i % 2 ? a : b, exe_).ok();
        // Stops the reader before joining it; without this the join would never return.
        done = true;
        reader.join();
        EXPECT_TRUE(saves_ok);
        return {bad.load(), loads.load()};
    }
};

TEST_F(ConfigTest, AConcurrentLoadNeverSeesHalfAFile)
{
    TornLoads torn;
    // The file exists and is whole before the reader's first load.
    ASSERT_TRUE(LauncherConfig::save_persistent_config(torn.a, exe_).ok());
    const auto [bad, loads] = torn.run(exe_, 400);
    EXPECT_EQ(bad, 0) << "of " << loads << " loads";
    EXPECT_EQ(names_in(bin_), std::vector<std::string>{"vexillo.toml"});
}

TEST_F(ConfigTest, ConcurrentSavesLeaveOneWholeFile)
{
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    // Four threads make 50 saves each, odd threads saving full() and even ones tricky(). Whichever
    // save finishes last decides the content.
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                if (!LauncherConfig::save_persistent_config(t % 2 ? full() : tricky(), exe_).ok())
                    ++failures;
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures.load(), 0);
    const PersistentConfig got = LauncherConfig::make(RunsMAME{}, exe_, spawner_).persistent_config;
    EXPECT_TRUE(got == full() || got == tricky());
    EXPECT_EQ(names_in(bin_), std::vector<std::string>{"vexillo.toml"});
}

TEST_F(ConfigTest, AConcurrentLoadNeverSeesHalfAFileWrittenInPlace)
{
    // A hard-linked file is written in place, under a lock that loads wait for.
    TornLoads torn;
    write_file(file_, *vx::persistent_config_to_toml(torn.a));
    // The second name forces each save to write in place, under the lock.
    fs::create_hard_link(file_, root_ / "other-name.toml");
    const auto [bad, loads] = torn.run(exe_, 100);
    EXPECT_EQ(bad, 0) << "of " << loads << " loads";
    EXPECT_EQ(fs::hard_link_count(file_), 2u);
}

TEST_F(ConfigTest, KilledAndRacingSavesLeaveAtMostOneTemporaryFile)
{
    // Two processes save two different files over and over and are killed at random moments:
    // the file is always one of the two, whole; at most one other file ever stands beside it;
    // and the next save leaves the file alone in its folder.
    PersistentConfig a = full();
    PersistentConfig b = tricky();
    // 256 KiB texts make each save long, so many kills land in the middle of one.
    a.mame_options.custom_options = std::string(256 << 10, 'a');
    b.mame_options.custom_options = std::string(256 << 10, 'b');
    ASSERT_TRUE(LauncherConfig::save_persistent_config(a, exe_).ok());
    vx::test::KilledWriters savers(
        {[&] { (void)LauncherConfig::save_persistent_config(a, exe_); },
         [&] { (void)LauncherConfig::save_persistent_config(b, exe_); }});
    ASSERT_TRUE(savers.started());
    int bad = 0;
    std::size_t most_beside = 0;
    // The check runs while the savers are being killed and restarted; it counts torn loads and the
    // most entries ever seen beside the file.
    savers.kill_by_turns(40, 12345, 1000, [&] {
        const PersistentConfig got = vx::read_persistent_config(file_.string());
        if (!(got == a) && !(got == b)) ++bad;
        // The count of names minus vexillo.toml itself is the number of other files standing
        // beside it.
        most_beside = std::max(most_beside, names_in(bin_).size() - 1);
    });
    savers.stop();
    EXPECT_EQ(bad, 0);
    EXPECT_LE(most_beside, 1u);
    // One clean save clears any temporary file the kills left behind.
    ASSERT_TRUE(LauncherConfig::save_persistent_config(full(), exe_).ok());
    EXPECT_EQ(names_in(bin_), std::vector<std::string>{"vexillo.toml"});
    EXPECT_EQ(LauncherConfig::make(RunsMAME{}, exe_, spawner_).persistent_config, full());
}

// ---------------------------------------------------------------------------------------------
// Paths::resolve_mame_path

TEST(ResolveMamePath, Table)
{
    vx::ExeLocation exe_;
    exe_ = vx::ExeLocation{fs::path("/Apps/L/bin/vexillo")};
    // Only a value whose first character is a dot is joined to the executable's folder with "/",
    // and nothing is normalised; every other value, a leading blank or a non-ASCII character
    // included, comes back unchanged. Empty and absent give "".
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"./webtv1", "/Apps/L/bin/./webtv1"},
        {"../mame/webtv1", "/Apps/L/bin/../mame/webtv1"},
        {".mame/webtv1", "/Apps/L/bin/.mame/webtv1"},
        {"/opt/mame/webtv1", "/opt/mame/webtv1"},
        {"mame/webtv1", "mame/webtv1"},
        {".", "/Apps/L/bin/."},
        {"./", "/Apps/L/bin/./"},
        {"./a b/\"q\"", "/Apps/L/bin/./a b/\"q\""},
        {"\xc3\xa9"
         "cran/webtv1",
         "\xc3\xa9"
         "cran/webtv1"},  // first character not ASCII
        {" ./webtv1", " ./webtv1"},
        {std::string(), ""},
        {std::nullopt, ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Paths::resolve_mame_path(in, exe_), out) << in.value_or("<absent>");
}

TEST(ResolveMamePath, TakesTheFolderOfTheExecutableItIsGiven)
{
    vx::ExeLocation exe_;
    exe_ = vx::ExeLocation{fs::path("/Apps/L/bin/vexillo")};
    EXPECT_EQ(Paths::resolve_mame_path("./webtv1", exe_), "/Apps/L/bin/./webtv1");
    exe_ = vx::ExeLocation{fs::path("/Other/vexillo")};
    EXPECT_EQ(Paths::resolve_mame_path("./webtv1", exe_), "/Other/./webtv1");
    exe_ = vx::ExeLocation{fs::path("/vexillo")};
    // exe_dir "/", then "/", then the value: appended unchanged, nothing normalised.
    EXPECT_EQ(Paths::resolve_mame_path("./webtv1", exe_), "//./webtv1");
    EXPECT_EQ(exe_.config_file(), "//vexillo.toml");
    exe_ = vx::ExeLocation{std::nullopt};
    EXPECT_EQ(Paths::resolve_mame_path("./webtv1", exe_), "/./webtv1");  // exe_dir "" + "/" + value
    EXPECT_EQ(Paths::resolve_mame_path("/abs", exe_), "/abs");
}

// ---------------------------------------------------------------------------------------------
// LauncherConfig::get_parent_from_pathbuf

struct ParentCase {
    std::string path;
    // The expected parent, or nullopt where an error is expected.
    std::optional<std::string> parent;  // nullopt: "Couldn't find parent directory."
};

TEST(GetParentFromPathbuf, ComponentRules)
{
    // Cases checked against a reference implementation of the same component rules.
    const ParentCase cases[] = {
        {"/a/b/c", "/a/b"},
        {"/a", "/"},
        {"a/b/", "a"},
        {"a/./b", "a"},
        {"/a/b/..", "/a/b"},
        {"./webtv1", "."},
        {"webtv1", ""},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"//a", "/"},
        {"a//b/c", "a//b"},
        {"/a/./b", "/a"},
        {"a/.", ""},
        {".", ""},
        {"..", ""},
        {"./", ""},
        {"/..", "/"},
        {"//", std::nullopt},
        {"/.", std::nullopt},
        {"././a", "."},
        {"a/b/./", "a"},
        {".a/b", ".a"},
        {"/a/b/c/", "/a/b"},
        {"./.", ""},
        {"a/b//", "a"},
        {"./a/", "."},
        {"/./a", "/"},
        {"a/../b", "a/.."},
        {"...", ""},
        {"./..", "."},
        {"a/./", ""},
        {"./../x", "./.."},
        {"/Apps/L/bin/vexillo", "/Apps/L/bin"},
        {"/h/jos\xc3\xa9/\xf0\x9f\x99\x82", "/h/jos\xc3\xa9"},
        {"/a/\xff", "/a"},  // only the parent has to be UTF-8
    };
    for (const auto& c : cases) {
        const auto got = LauncherConfig::get_parent_from_pathbuf(fs::path(c.path));
        if (c.parent) {
            ASSERT_TRUE(got.ok()) << '"' << c.path << "\": " << got.error().message;
            EXPECT_EQ(*got, *c.parent) << '"' << c.path << '"';
        } else {
            ASSERT_FALSE(got.ok()) << '"' << c.path << "\" gave \"" << *got << '"';
            EXPECT_EQ(got.error().message, "Couldn't find parent directory.")
                << '"' << c.path << '"';
        }
    }
}

TEST(GetParentFromPathbuf, ParentThatIsNotUtf8)
{
    // Each path has a parent that is not valid UTF-8. The error names the conversion, not a
    // missing parent.
    for (const char* p : {"/bad\xff/x", "\xc3/x", "/a/\xed\xa0\x80/b", "/a/\xc0\xaf/b"}) {
        const auto got = LauncherConfig::get_parent_from_pathbuf(fs::path(p));
        ASSERT_FALSE(got.ok()) << p;
        EXPECT_EQ(got.error().message, "Couldn't stringify parent directory.");
    }
}

}  // namespace
