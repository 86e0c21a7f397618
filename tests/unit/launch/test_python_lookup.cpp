/*
 * Checks how find_python_on_path searches PATH: a python in a later folder wins over a python3 in
 * an earlier one, and a PATH whose folders yield no usable python gives an empty string.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launch/python_lookup.h"
#include "support/fake_mame.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

TEST(PythonLookup, PrefersPythonAndGivesUpOnAPathThatIsNotUtf8)
{
    test::TempDir bins;
    test::TempDir empty_bin;
    const fs::path first = bins.path() / "a";
    const fs::path second = bins.path() / "b";
    const fs::path not_utf8 = bins.path() / "\xff\xfe";
    for (const auto& dir : {first, second, not_utf8}) fs::create_directory(dir);
    test::write_script(second, "python", "exit 0\n");
    test::write_script(first, "python3", "exit 0\n");
    test::write_script(not_utf8, "python", "exit 0\n");
    {
        test::ScopedEnv path("PATH", first.string() + ":" + second.string());
        EXPECT_EQ(find_python_on_path(), (second / "python").string());
    }
    {
        test::ScopedEnv path("PATH", not_utf8.string() + ":" + first.string());
        // A python in the not_utf8 folder ends the search with an empty result, and the python3 in
        // first does not take its place.
        EXPECT_EQ(find_python_on_path(), "");
    }
    {
        test::ScopedEnv path("PATH", empty_bin.str());
        EXPECT_EQ(find_python_on_path(), "");
    }
}

}  // namespace
}  // namespace vx
