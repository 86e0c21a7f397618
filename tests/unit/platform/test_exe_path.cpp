#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/exe_path.h"

namespace fs = std::filesystem;

namespace {

TEST(ExePath, WithoutTheHookItIsTheRunningExecutable) {
    vx::reset_exe_path_for_tests();
    const auto p = vx::current_exe_path();
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(*p, fs::read_symlink("/proc/self/exe"));
    EXPECT_TRUE(p->is_absolute());
    EXPECT_EQ(p->filename(), "unit_platform");
}

TEST(ExePath, TheHookReplacesTheAnswerAndCanSimulateItsAbsence) {
    vx::set_exe_path_for_tests(fs::path("/Apps/L/bin/vexillo"));
    EXPECT_EQ(vx::current_exe_path(), std::optional<fs::path>("/Apps/L/bin/vexillo"));
    vx::set_exe_path_for_tests(fs::path("/bad\xff/vexillo"));  // bytes kept as they are
    EXPECT_EQ(vx::current_exe_path()->native(), "/bad\xff/vexillo");
    vx::set_exe_path_for_tests(std::nullopt);
    EXPECT_EQ(vx::current_exe_path(), std::nullopt);
    vx::reset_exe_path_for_tests();
    EXPECT_EQ(vx::current_exe_path(), std::optional<fs::path>(fs::read_symlink("/proc/self/exe")));
}

TEST(ExePath, TheHookIsSeenByOtherThreads) {
    vx::set_exe_path_for_tests(fs::path("/x/vexillo"));
    std::optional<fs::path> seen;
    std::thread([&] { seen = vx::current_exe_path(); }).join();
    EXPECT_EQ(seen, std::optional<fs::path>("/x/vexillo"));
    vx::reset_exe_path_for_tests();
}

}  // namespace
