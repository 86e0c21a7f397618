/*
 * Tests the helpers that place a box's files under a MAME folder, choose file names from a parsed
 * MAME machine list, find the MAME folder, name temporary pentrel output and create folders. rom
 * and machine build the smallest list nodes these helpers read, EnvVar keeps TMPDIR changes from
 * outliving a test, and TempDir gives each folder test its own scratch space. Together the cases
 * pin down the rules: box and file names must be one plain path component, the MAME folder is
 * joined as given, and the serial-id file falls back to "ds2401.bin".
 */
#include "wtv/box_paths.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/path_text.h"
#include "unit/wtv/wtv_test_util.h"

namespace vx {
namespace {

using test::TempDir;

// Sets only the name and region of a ROM entry; either may be nullopt to model entries that lack
// it.
MAMEMachineROMNode rom(std::optional<std::string> name, std::optional<std::string> region)
{
    MAMEMachineROMNode node;
    node.name = std::move(name);
    node.region = std::move(region);
    return node;
}

// The biosset list is engaged only when sets are given, so a machine without sets keeps it empty
// as an optional; each set is paired with the text "Build " followed by its name.
MAMEMachineNode machine(std::string name, std::vector<MAMEMachineROMNode> roms,
                        std::vector<std::string> bios_sets = {})
{
    MAMEMachineNode node;
    node.name = std::move(name);
    node.rom = std::move(roms);
    if (!bios_sets.empty()) {
        node.biosset.emplace();
        for (auto& set : bios_sets) node.biosset->push_back({set, "Build " + set});
    }
    return node;
}

// ROMs and the SSID file go under roms/<box>, flash under nvram/<box>; approm index 0 uses the box
// folder itself and any other index n uses "<box>_n", e.g. 12 gives "wtv2_12".
TEST(BoxPaths, FilesOfABoxLieInItsRomAndNvramFolders)
{
    const std::string dir = "/Apps/mame";
    EXPECT_EQ(ssid_file_path(dir, "wtv1sony", "ds2401.bin"), "/Apps/mame/roms/wtv1sony/ds2401.bin");
    EXPECT_EQ(bootrom_rom_path(dir, "wtv1sony", "bootrom.o"), "/Apps/mame/roms/wtv1sony/bootrom.o");
    EXPECT_EQ(bootrom_flash_path(dir, "wtv1dev"), "/Apps/mame/nvram/wtv1dev/bootrom_flash");
    EXPECT_EQ(approm_flash_path(dir, "wtv1sony", 0), "/Apps/mame/nvram/wtv1sony/bank0_flash");
    EXPECT_EQ(approm_flash_path(dir, "wtv1sony", 1), "/Apps/mame/nvram/wtv1sony_1/bank0_flash");
    EXPECT_EQ(approm_flash_path(dir, "wtv2", 12), "/Apps/mame/nvram/wtv2_12/bank0_flash");
    // text_before_last_slash of a file path gives the folder that holds it.
    EXPECT_EQ(text_before_last_slash(*ssid_file_path(dir, "wtv1sony", "ds2401.bin")),
              "/Apps/mame/roms/wtv1sony");
    // No MAME folder: the paths start at the root folder; nothing is normalised.
    EXPECT_EQ(ssid_file_path("", "wtv1sony", "ds2401.bin"), "/roms/wtv1sony/ds2401.bin");
    // "/a/" joined with "/nvram" keeps both slashes.
    EXPECT_EQ(approm_flash_path("/a/", "wtv1", 0), "/a//nvram/wtv1/bank0_flash");
}

TEST(BoxPaths, NamesThatAreNotOnePlainComponentGiveNoPath)
{
    // Empty, ".", "..", and any slash at the start, middle or end make the name unusable, whether
    // it is the box name or the file name.
    for (const char* bad : {"", ".", "..", "a/b", "../wtv1", "/etc", "wtv1/"}) {
        EXPECT_FALSE(ssid_file_path("/m", bad, "ds2401.bin")) << bad;
        EXPECT_FALSE(bootrom_rom_path("/m", bad, "bootrom.o")) << bad;
        EXPECT_FALSE(bootrom_flash_path("/m", bad)) << bad;
        EXPECT_FALSE(approm_flash_path("/m", bad, 1)) << bad;
        EXPECT_FALSE(ssid_file_path("/m", "wtv1", bad)) << bad;
        EXPECT_FALSE(bootrom_rom_path("/m", "wtv1", bad)) << bad;
    }
    // Built with an explicit length of 7 so the string keeps its NUL byte and the "/x" after it;
    // an embedded NUL also fails.
    EXPECT_FALSE(is_plain_path_component(std::string("wtv1\0/x", 7)));
    // Only "." and ".." are refused among dotted names: three dots and a leading dot are plain.
    EXPECT_TRUE(is_plain_path_component("...") && is_plain_path_component(".hidden"));
}

// ssid_file_name looks at the first entry whose region is exactly "serial_id"; if that entry has
// no name or a name that is not plain, it gives "ds2401.bin" rather than moving on to a later
// entry.
TEST(BoxPaths, SsidFileNameComesFromTheSerialIdEntry)
{
    struct Case {
        const char* what;
        std::vector<MAMEMachineROMNode> roms;
        std::string expected;
    } cases[] = {
        {"named entry",
         {rom("bootrom.o", "bootrom"), rom("serial.bin", "serial_id")},
         "serial.bin"},
        {"first of two", {rom("a.bin", "serial_id"), rom("b.bin", "serial_id")}, "a.bin"},
        {"no such region", {rom("bootrom.o", "bootrom")}, "ds2401.bin"},
        {"entry without name",
         {rom(std::nullopt, "serial_id"), rom("b.bin", "serial_id")},
         "ds2401.bin"},
        {"name climbing out", {rom("../../vexillo.toml", "serial_id")}, "ds2401.bin"},
        {"name with a folder", {rom("sub/serial.bin", "serial_id")}, "ds2401.bin"},
        {"dot-dot", {rom("..", "serial_id")}, "ds2401.bin"},
        {"empty name", {rom("", "serial_id")}, "ds2401.bin"},
        {"region case differs", {rom("serial.bin", "Serial_ID")}, "ds2401.bin"},
    };
    for (const auto& c : cases) {
        const MAMEMachineNode node = machine("wtv1sony", c.roms);
        EXPECT_EQ(ssid_file_name(&node), c.expected) << c.what;
    }
    // A null machine or one with no ROMs also gives the default name.
    EXPECT_EQ(ssid_file_name(nullptr), "ds2401.bin");
    MAMEMachineNode no_roms;
    EXPECT_EQ(ssid_file_name(&no_roms), "ds2401.bin");

    // find_machine returns the first machine of a given name, so the later "wtv2" is never seen;
    // an unknown name or an empty document gives nullptr.
    MAMEDocument document;
    document.machine = {machine("wtv1sony", {rom("sony.bin", "serial_id")}),
                        machine("wtv2", {rom("two.bin", "serial_id")}),
                        machine("wtv2", {rom("later.bin", "serial_id")})};
    EXPECT_EQ(ssid_file_name(find_machine(document, "wtv2")), "two.bin");
    EXPECT_EQ(find_machine(document, "wtv9"), nullptr);
    EXPECT_EQ(find_machine(MAMEDocument{}, "wtv1sony"), nullptr);
}

TEST(BoxPaths, BootromEntriesAreBiosSetFilesAndBootromO)
{
    struct Case {
        const char* what;
        std::vector<MAMEMachineROMNode> roms;
        std::vector<std::string> bios_sets;
        std::vector<std::string> expected;
    } cases[] = {
        {"usual box",
         {rom("ds2401.bin", "serial_id"), rom("bootrom.o", "bootrom"),
          rom("bootrom_b.o", "bootrom")},
         {"bootrom_b"},
         {"bootrom.o", "bootrom_b.o"}},
        {"no BIOS set for extra.o",
         {rom("extra.o", "bootrom"), rom("bootrom.o", "serial_id"), rom("ds2401.bin", "bootrom")},
         {},
         {}},
        {"list order kept",
         {rom("b.o", "bootrom"), rom("bootrom.o", std::nullopt), rom("a.o", "bootrom")},
         {"a", "b"},
         {"b.o", "bootrom.o", "a.o"}},
        {"BIOS set names that are not plain",
         {rom("../evil.o", "bootrom"), rom(".o", "x")},
         {"../evil", ""},
         {".o"}},
        {"entry without name", {rom(std::nullopt, "bootrom")}, {""}, {}},
    };
    // Expected lists keep the machine's list order; names that are not plain, such as "../evil.o",
    // and unnamed entries are left out.
    for (const auto& c : cases) {
        EXPECT_EQ(bootrom_rom_entries(machine("wtv1sony", c.roms, c.bios_sets)), c.expected)
            << c.what;
    }
    // A default machine has no ROMs and so no entries.
    EXPECT_TRUE(bootrom_rom_entries(MAMEMachineNode{}).empty());
}

// The folder is the parent of the MAME path in Paths; a relative path is resolved against the
// executable's folder, so "./webtv1" gives "/Apps/L/bin", and an empty or absent path gives "".
TEST(BoxPaths, MameDirIsTheParentOfTheResolvedMamePath)
{
    const ExeLocation exe{std::filesystem::path("/Apps/L/bin/vexillo")};
    EXPECT_EQ(mame_dir_from_paths(Paths{"/Apps/mame/webtv1", {}, {}, {}}, exe), "/Apps/mame");
    EXPECT_EQ(mame_dir_from_paths(Paths{"./webtv1", {}, {}, {}}, exe), "/Apps/L/bin");
    EXPECT_EQ(mame_dir_from_paths(Paths{"", {}, {}, {}}, exe), "");
    EXPECT_EQ(mame_dir_from_paths(Paths{}, exe), "");
}

// Saves an environment variable when made and puts it back when destroyed, unsetting it if it was
// unset before, so tests that change it leave the process as they found it.
class EnvVar {
public:
    explicit EnvVar(const char* name) : name_(name)
    {
        if (const char* v = std::getenv(name)) old_ = v;
    }
    ~EnvVar()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Not owned: the name must outlive the object, as a string literal does here.
    const char* name_;
    // nullopt records that the variable was unset.
    std::optional<std::string> old_;
};

TEST(BoxPaths, PentrelOutputGoesToTheTemporaryFolder)
{
    EnvVar keep("TMPDIR");
    auto check_name = [](const std::string& path, const std::string& folder) {
        // Folder, one slash, 16 random characters and ".o": for "/tmp" that is 4 + 1 + 16 + 2 = 23
        // characters.
        ASSERT_EQ(path.size(), folder.size() + 1 + 16 + 2) << path;
        EXPECT_EQ(path.substr(0, folder.size() + 1), folder + "/");
        EXPECT_EQ(path.substr(path.size() - 2), ".o");
        for (char c : path.substr(folder.size() + 1, 16))
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << path;
    };

    ::unsetenv("TMPDIR");
    // With TMPDIR unset the folder falls back to "/tmp".
    EXPECT_EQ(temp_folder(), "/tmp");
    check_name(*pentrel_output_path(), "/tmp");

    ::setenv("TMPDIR", "/var/tmp/", 1);
    // A trailing slash in TMPDIR is kept, so the name holds "//".
    const std::string doubled = *pentrel_output_path();
    check_name(doubled, "/var/tmp/");
    EXPECT_EQ(doubled.substr(0, 10), "/var/tmp//");

    ::setenv("TMPDIR", "/tmp/\xC3\xA9t\xC3\xA9", 1);
    // TMPDIR that is valid UTF-8 is returned unchanged.
    EXPECT_EQ(temp_folder(), "/tmp/\xC3\xA9t\xC3\xA9");
    // Each value holds bytes that are not valid UTF-8, so neither a folder nor an output path
    // comes back.
    for (const char* bad : {"/tmp/\xFF", "/tmp/\xC3", "/tmp/\xC0\xAF", "/tmp/\xED\xA0\x80"}) {
        ::setenv("TMPDIR", bad, 1);
        EXPECT_FALSE(temp_folder()) << bad;
        EXPECT_FALSE(pentrel_output_path()) << bad;
    }

    // Independent draws: the names differ.
    EXPECT_NE(pentrel_output_path_in("/t"), pentrel_output_path_in("/t"));
}

TEST(BoxPaths, CreateFolderAllMakesEveryMissingParent)
{
    // Folders get 0777 as the umask narrows it: under 0 the mode itself shows.
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{0, 0777}, {027, 0750}}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        // The umask is set just around the calls that make folders and restored before the checks.
        const mode_t old_mask = ::umask(mask);
        const std::string folder = dir.str() + "/mame/roms/wtv1sony";
        ASSERT_TRUE(create_folder_all(folder));
        EXPECT_TRUE(create_folder_all(folder));  // existing is fine
        // Doubled and trailing slashes are accepted, and the missing nvram parent is made on the
        // way.
        EXPECT_TRUE(create_folder_all(dir.str() + "//mame//nvram/wtv1sony_1/"));
        ::umask(old_mask);

        struct stat st {};
        for (const std::string& made :
             {dir.str() + "/mame", folder, dir.str() + "/mame/nvram/wtv1sony_1"}) {
            ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            // Only the permission bits are compared, since st_mode also carries the file type.
            EXPECT_EQ(st.st_mode & 0777, mode) << made;
        }
    }

    TempDir dir;
    // A file in the way fails, and nothing is made beneath it.
    std::ofstream(dir.str() + "/file").put('x');
    auto blocked = create_folder_all(dir.str() + "/file/roms");
    ASSERT_FALSE(blocked);
    // A failure carries a message that is not empty.
    EXPECT_FALSE(blocked.error().message.empty());
    // An empty path counts as success.
    EXPECT_TRUE(create_folder_all(""));
}

}  // namespace
}  // namespace vx
