#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/path_text.h"

namespace vx {
namespace {

// The two ways of taking a path's folder, side by side: by components, and cut at the last "/".
TEST(PathText, ParentByComponentsAndTextBeforeLastSlash)
{
    struct Case {
        std::string path;
        std::optional<std::string> parent;  // none: the path has no parent
        std::string before_last_slash;
    };
    const Case cases[] = {
        {"/a/b/c", "/a/b", "/a/b"},
        {"/Apps/mame/webtv1", "/Apps/mame", "/Apps/mame"},
        {"a/b", "a", "a"},
        {"webtv1", "", ""},
        {"", std::nullopt, ""},
        // A name right under the root.
        {"/a", "/", ""},
        {"//a", "/", "/"},
        {"/", std::nullopt, ""},
        {"//", std::nullopt, "/"},
        // Trailing and repeated separators.
        {"a/b/", "a", "a/b"},
        {"/a/b/c/", "/a/b", "/a/b/c"},
        {"a/b//", "a", "a/b/"},
        {"a//b/c", "a//b", "a//b"},
        // "." components other than a leading one are none; ".." is ordinary.
        {"a/./b", "a", "a/."},
        {"/a/./b", "/a", "/a/."},
        {"a/b/./", "a", "a/b/."},
        {"a/.", "", "a"},
        {"a/./", "", "a/."},
        {"/.", std::nullopt, ""},
        {"/./a", "/", "/."},
        {"/a/b/..", "/a/b", "/a/b"},
        {"/..", "/", ""},
        {"a/../b", "a/..", "a/.."},
        {"..", "", ""},
        {"...", "", ""},
        {".a/b", ".a", ".a"},
        // A leading "." is a component of its own.
        {"./webtv1", ".", "."},
        {".", "", ""},
        {"./", "", "."},
        {"./.", "", "."},
        {"././a", ".", "./."},
        {"./a/", ".", "./a"},
        {"./..", ".", "."},
        {"./../x", "./..", "./.."},
        // Bytes, not characters: nothing is checked or decoded.
        {"/h/jos\xc3\xa9/\xf0\x9f\x99\x82", "/h/jos\xc3\xa9", "/h/jos\xc3\xa9"},
        {"/bad\xff/x", "/bad\xff", "/bad\xff"},
    };
    for (const auto& c : cases) {
        const auto parent = parent_by_components(c.path);
        EXPECT_EQ(parent ? std::optional<std::string>(*parent) : std::nullopt, c.parent)
            << '"' << c.path << '"';
        EXPECT_EQ(text_before_last_slash(c.path), c.before_last_slash) << '"' << c.path << '"';
    }
}

}  // namespace
}  // namespace vx
