// What another user does to the launcher's files: files and links planted in a folder of theirs,
// and a lock kept on a box folder of the launcher's user.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "launch/rom_install.h"
#include "launch/ssid_text.h"
#include "launch/verification.h"
#include "platform/group_record.h"
#include "platform/staged_file.h"
#include "support/box_fixture.h"
#include "support/child_process.h"
#include "support/held_lock.h"
#include "unit/wtv/wtv_test_util.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

enum class Planted { link, create_record, overwrite_record };
enum class Then { load, install };

// What a folder holds, name by name: a link's text, a file's size and a sum of its bytes.
std::map<std::string, std::string> holdings(const fs::path& folder)
{
    std::map<std::string, std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (e.is_symlink()) {
            found[name] = "link to " + fs::read_symlink(e.path()).string();
        } else {
            const Bytes bytes = test::read_bytes(e.path().string());
            std::uint64_t sum = 0;
            for (const std::uint8_t b : bytes) sum = sum * 131 + b;
            found[name] = std::to_string(bytes.size()) + " bytes, sum " + std::to_string(sum);
        }
    }
    return found;
}

struct Standing {
    Bytes bytes;
    struct stat st {};
    static Standing of(const fs::path& path)
    {
        Standing s{test::read_bytes(path.string())};
        EXPECT_EQ(::lstat(path.c_str(), &s.st), 0) << path;
        return s;
    }
    bool operator==(const Standing& o) const
    {
        return bytes == o.bytes && st.st_ino == o.st.st_ino && st.st_mode == o.st.st_mode &&
            st.st_uid == o.st.st_uid && st.st_size == o.st.st_size;
    }
};

// In a box folder of their own, the other user plants a link to a file that only the user who
// runs the launcher (root here) may read and write, a copy with bytes of their choosing and a
// record naming both, as a killed replacement of the flash pair would leave them. Every number in
// the record is right; nothing in it says who made it. The user's file stays as it was through
// the check of the pair that a load runs and through an install into that folder, and what the
// other user planted stays as they left it.
TEST(AnotherUsersBoxFolder, ChangesNoFileOfTheUserAtALoadOrAnInstall)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be one user and plant as another";
    const struct {
        Planted planted;
        const char* what;
    } plants[] = {
        {Planted::link, "a link alone"},
        {Planted::create_record, "a record that creates a file through the link"},
        {Planted::overwrite_record, "a record that overwrites the file the link names"},
    };
    for (const auto& plant : plants) {
        for (const Then then : {Then::load, Then::install}) {
            SCOPED_TRACE(std::string(plant.what) +
                         (then == Then::load ? ", a load" : ", an install"));
            test::TempDir root;
            ::chmod(root.path().c_str(), 0755);
            const fs::path mame = root.path() / "mame";
            const fs::path box = mame / "nvram" / "wtv1sony";
            fs::create_directories(box);
            ASSERT_EQ(::chown(box.c_str(), test::kNobody, test::kNoGroup), 0);
            const std::string base = (box / "bank0_flash").string();
            const std::vector<std::string> halves = {base + "0", base + "1"};

            // The user's own file, which only they may read and write.
            const fs::path own = root.path() / "private";
            fs::create_directory(own);
            ::chmod(own.c_str(), 0700);
            const fs::path secret = own / "secret";
            test::write_bytes(secret.string(), Bytes(4096, 0x5E));
            ::chmod(secret.c_str(), 0600);
            struct stat secret_st {};
            ASSERT_EQ(::stat(secret.c_str(), &secret_st), 0);
            const Standing before = Standing::of(secret);

            const auto planting = test::run_in_child(
                [&] {
                    if (::symlink(secret.c_str(), halves[0].c_str()) != 0) return false;
                    test::write_bytes(halves[1], Bytes(4096, 0x11));
                    if (plant.planted == Planted::link) return true;
                    const Bytes bytes(4096, 0xBA);
                    const std::string copy = halves[0] + ".vexillo-tmp1";
                    test::write_bytes(copy, bytes);
                    ::chmod(copy.c_str(), 0666);
                    struct stat copy_st {};
                    if (::stat(copy.c_str(), &copy_st) != 0) return false;
                    GroupRecordEntry into;
                    into.way = plant.planted == Planted::create_record ? GroupWay::create
                                                                       : GroupWay::overwrite;
                    into.index = 1;
                    into.size = bytes.size();
                    into.sum = group_sum(std::string_view(
                        reinterpret_cast<const char*>(bytes.data()), bytes.size()));
                    into.copy = FileIdentity::of(copy_st);
                    // Found by anyone who may list the folder it lies in, or told.
                    if (plant.planted == Planted::overwrite_record)
                        into.target = FileIdentity::of(secret_st);
                    // The other half's copy is gone, as once it was renamed.
                    GroupRecordEntry renamed;
                    renamed.index = 2;
                    const std::string record = temporary_name(base);
                    const std::string text = group_record_text(base, halves, {into, renamed});
                    test::write_bytes(record, Bytes(text.begin(), text.end()));
                    ::chmod(record.c_str(), 0666);
                    return true;
                },
                {.as_nobody = true});
            if (planting.kind == test::ChildOutcome::cannot_drop_root)
                GTEST_SKIP() << "cannot drop root privileges here";
            ASSERT_TRUE(planting.ok()) << planting.describe();
            const auto planted = holdings(box);

            if (then == Then::load) {
                VerifiableBuildItem item;
                check_flash_pair(item, base, kAppROMBaseAddresses);
            } else {
                const std::string source = root.file("approm.o");
                test::write_bytes(source, test::make_image(test::approm_image()));
                const auto target = approm_install_target(mame.string(), "wtv1sony", 0);
                ASSERT_TRUE(target);
                (void)install_build_image(source, *target, ChecksumPatch::computed);
            }
            EXPECT_TRUE(Standing::of(secret) == before) << "the user's file was written";
            EXPECT_EQ(holdings(box), planted) << "what the other user planted was changed";
        }
    }
}

// A link that the other user put in a folder of theirs, where the launcher writes a single file,
// to a file that only the launcher's user (root here) may write: no save writes through it.
TEST(AnotherUsersLink, IsWrittenThroughByNoSave)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be one user and plant as another";
    const struct {
        const char* what;
        const char* file;  // in the other user's folder
        std::function<bool(const fs::path& folder, const std::string& source)> save;
    } saves[] = {
        {"the settings", "vexillo.toml",
         [](const fs::path& folder, const std::string&) {
             return LauncherConfig::save_persistent_config(PersistentConfig::defaults(),
                                                           ExeLocation{folder / "vexillo"})
                 .ok();
         }},
        {"an SSID", "ds2401.bin",
         [](const fs::path& folder, const std::string&) {
             const auto bytes = ssid_file_bytes(0x7112345610b00265ull);
             return replace_file(
                        (folder / "ds2401.bin").string(),
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
                 .ok();
         }},
        {"a BootROM", "bootrom.o",
         [](const fs::path& folder, const std::string& source) {
             return install_build_image(
                        source, {(folder / "bootrom.o").string(), BuildLayout::single, 0x200000},
                        ChecksumPatch::none)
                 .ok();
         }},
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.what);
        test::TempDir root;
        ::chmod(root.path().c_str(), 0755);
        const fs::path theirs = root.path() / "theirs";
        fs::create_directory(theirs);
        ASSERT_EQ(::chown(theirs.c_str(), test::kNobody, test::kNoGroup), 0);
        const fs::path secret = root.path() / "secret";
        test::write_bytes(secret.string(), Bytes(4096, 0x5E));
        ::chmod(secret.c_str(), 0600);
        const Standing before = Standing::of(secret);
        const fs::path link = theirs / save.file;
        const auto planting = test::run_in_child(
            [&] { return ::symlink(secret.c_str(), link.c_str()) == 0; }, {.as_nobody = true});
        if (planting.kind == test::ChildOutcome::cannot_drop_root)
            GTEST_SKIP() << "cannot drop root privileges here";
        ASSERT_TRUE(planting.ok()) << planting.describe();
        const std::string source = root.file("bootrom.o");
        test::write_bytes(source, test::make_image(test::bootrom_image()));

        EXPECT_FALSE(save.save(theirs, source)) << "the save went through";
        EXPECT_TRUE(Standing::of(secret) == before) << "the user's file was written";
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(holdings(theirs).size(), 1u) << "the link, and nothing beside it";
    }
}

// Reading a folder is all it takes to lock it. With a lock on the box folder kept by another
// user's program, the check of the pair reads the pair as it stands, and an install fails and
// leaves it as it was; neither waits for the lock for long.
TEST(AnotherUsersLock, OnABoxFolderHoldsNeitherALoadNorAnInstall)
{
    for (const int how : {LOCK_SH, LOCK_EX}) {
        SCOPED_TRACE(how == LOCK_SH ? "a shared lock" : "an exclusive lock");
        test::TempDir root;
        ::chmod(root.path().c_str(), 0755);
        const fs::path mame = root.path() / "mame";
        const std::string base = (mame / "nvram" / "wtv1sony" / "bank0_flash").string();
        const Bytes image = test::make_image(test::approm_image());
        test::write_flash_pair(base, image);
        const Bytes halves[] = {test::read_bytes(base + "0"), test::read_bytes(base + "1")};
        test::HeldLock lock(fs::path(base).parent_path(), how);
        ASSERT_TRUE(lock.held());

        VerifiableBuildItem item;
        EXPECT_FALSE(lock.waited_for([&] { check_flash_pair(item, base, kAppROMBaseAddresses); }))
            << "the check waited for the lock";
        EXPECT_EQ(item.state, BuildVerifyState::Valid);

        const std::string source = root.file("other.o");
        test::write_bytes(source, test::make_image(test::approm_image(0x9FE00000)));
        const auto target = approm_install_target(mame.string(), "wtv1sony", 0);
        ASSERT_TRUE(target);
        bool installed = true;
        EXPECT_FALSE(lock.waited_for([&] {
            installed = install_build_image(source, *target, ChecksumPatch::computed).ok();
        })) << "the install waited for the lock";
        EXPECT_FALSE(installed);
        EXPECT_TRUE(test::read_bytes(base + "0") == halves[0]) << "half 0 was written";
        EXPECT_TRUE(test::read_bytes(base + "1") == halves[1]) << "half 1 was written";
    }
}

}  // namespace
}  // namespace vx
