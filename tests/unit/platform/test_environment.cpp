// The environment every test runs in: a home and XDG folders of the build's own, so no test
// reads or leaves anything in the user's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(TestEnvironment, HomeAndTheXdgFoldersLieInTheBuildsTestHome)
{
    const std::string home = VX_TEST_HOME;
    const std::pair<const char*, std::string> expected[] = {
        {"HOME", home},
        {"XDG_RUNTIME_DIR", home + "/run"},
        {"XDG_CACHE_HOME", home + "/cache"},
        {"XDG_CONFIG_HOME", home + "/config"},
        {"QT_QPA_PLATFORM", "offscreen"},
    };
    for (const auto& [name, value] : expected) {
        const char* actual = std::getenv(name);
        ASSERT_NE(actual, nullptr) << name;
        EXPECT_EQ(actual, value) << name;
    }
}

}  // namespace
