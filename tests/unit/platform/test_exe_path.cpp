/*
 * Checks that the reported path of the running program is absolute, names unit_platform and equals
 * what /proc/self/exe points to.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/exe_path.h"

namespace fs = std::filesystem;

namespace {

TEST(ExePath, IsTheRunningExecutable)
{
    const auto p = vx::current_exe_path();
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(*p, fs::read_symlink("/proc/self/exe"));
    EXPECT_TRUE(p->is_absolute());
    EXPECT_EQ(p->filename(), "unit_platform");
}

}  // namespace
