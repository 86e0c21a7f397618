// What another user does to a box folder: a lock kept on one of the launcher's user.

#include <gtest/gtest.h>
#include <sys/file.h>

#include <filesystem>
#include <string>

#include "launch/rom_install.h"
#include "launch/verification.h"
#include "support/box_fixture.h"
#include "support/child_process.h"
#include "support/held_lock.h"
#include "unit/wtv/wtv_test_util.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Reading a folder is all it takes to lock it. With a lock on the box folder kept by another
// user's program, the check of the pair reads the pair as it stands, and an install fails and
// leaves it as it was; neither waits for the lock for long.
TEST(AnotherUsersLock, OnABoxFolderHoldsNeitherALoadNorAnInstall) {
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
        EXPECT_FALSE(lock.waited_for(
            [&] { installed = install_build_image(source, *target, ChecksumPatch::approm).ok(); }))
            << "the install waited for the lock";
        EXPECT_FALSE(installed);
        EXPECT_TRUE(test::read_bytes(base + "0") == halves[0]) << "half 0 was written";
        EXPECT_TRUE(test::read_bytes(base + "1") == halves[1]) << "half 1 was written";
    }
}

}  // namespace
}  // namespace vx
