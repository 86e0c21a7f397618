// The box list: which machines are boxes, their order and the box chosen among them.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/listxml_reader.h"
#include "launch/box_list.h"
#include "support/fake_mame.h"

namespace vx {
namespace {

using test::FakeMachine;

// Keys compare as bytes. Within one iteration these cases rank sony before phil before any other
// name, and the name after the digit is case-sensitive. Names that are not lower-case "wtv" plus a
// digit, or have nothing after the digit, get an empty key.
TEST(BoxSortKey, SplitsIterationAndName)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"wtv1sony", "010"},
        {"wtv1phil", "011"},
        {"wtv1dev", "012dev"},
        {"wtv1pal", "012pal"},
        {"wtv2sony", "020"},
        {"wtv10abc", "0102abc"},
        {"wtv1", ""},
        {"wtv12", "0122"},
        {"wtv123", "01223"},
        {"wtvx1", ""},
        {"wtv", ""},
        {"WTV1sony", ""},
        {"wtv1Sony", "012Sony"},
        {"wtv1sonyx", "012sonyx"},
        {"", ""},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(box_sort_key(name), key) << name;
}

// Builds a document from fake machines through the real listxml reader. A failed read fails the
// test but still returns an empty document, so the caller's checks go on running.
MAMEDocument document_of(const std::vector<FakeMachine>& machines)
{
    auto document = read_listxml(test::machine_list_xml(machines));
    EXPECT_TRUE(document.has_value());
    return document ? *document : MAMEDocument{};
}

TEST(BoxList, FollowsTheKeysThenTheDescriptionsAsBytes)
{
    const auto document = document_of({
        {"wtv1sony", "a"},
        {"wtv1phil", "b"},
        {"wtv1dev", "c"},
        {"wtv1pal", "d"},
        {"wtv2sony", "e"},
        {"wtv10abc", "f"},
        {"wtv1", "g"},
    });
    // No box is configured, so the first row in sorted order is chosen.
    const auto list = build_box_list(document, std::nullopt);
    std::vector<std::string> names;
    for (const auto& row : list.rows) names.push_back(row.item.value);
    // Worked order, compared as bytes: "" < "010" < "0102abc" < "011" < "012dev" < "012pal" <
    // "020". So "wtv1", with its empty key, leads and "wtv10abc" falls between sony and phil.
    EXPECT_EQ(names,
              (std::vector<std::string>{"wtv1", "wtv1sony", "wtv10abc", "wtv1phil", "wtv1dev",
                                        "wtv1pal", "wtv2sony"}));
    EXPECT_EQ(list.chosen, "wtv1");
    // A row carries the description as its hint and the machine name as its value; its middle
    // field is empty.
    EXPECT_EQ(list.rows[1].item, (HintedRow{"a", "", "wtv1sony"}));
}

TEST(BoxList, LeavesOutWhatIsNoBoxAndKeepsMameOrderForTies)
{
    // A false third field leaves a machine out. So does a fourth field of exactly "no", or a name
    // such as "pc" or "xwtv1".
    const auto document = document_of({
        {"wtv2dev", "Same", true, ""},
        {"wtv2dev", "Same", true, "No"},    // listed: only exactly "no" is left out
        {"wtv2dev", "\xc3\xa9", true, ""},  // bytes above 0x7f sort after ASCII
        {"wtv2dev", "Earlier", true, "yes"},
        {"wtv1sony", "Unrunnable", true, "no"},
        {"wtv3sony", "No BIOS sets", false, ""},
        {"pc", "Not a box", true, ""},
        {"xwtv1", "Not a box either", true, ""},
    });
    const auto list = build_box_list(document, std::string("wtv2dev"));
    std::vector<std::string> hints;
    for (const auto& row : list.rows) hints.push_back(row.item.hint);
    // All four rows share one key, so description bytes decide the order. The two identical rows
    // keep their document order.
    EXPECT_EQ(hints, (std::vector<std::string>{"Earlier", "Same", "Same", "\xc3\xa9"}));
    EXPECT_EQ(list.chosen, "wtv2dev");
    // A document with no boxes gives no rows, and an empty one chooses nothing.
    EXPECT_TRUE(build_box_list(document_of({{"pc", "x"}}), std::nullopt).rows.empty());
    EXPECT_EQ(build_box_list(MAMEDocument{}, std::nullopt).chosen, "");
}

TEST(BoxList, ChoosesTheConfiguredBoxOnlyWhenItIsListed)
{
    const auto document = document_of({{"wtv2sony", "b"}, {"wtv1sony", "a"}, {"wtv1phil", "c"}});
    EXPECT_EQ(build_box_list(document, std::string("wtv1phil")).chosen, "wtv1phil");
    // A configured box that is not listed, or that differs only in case, falls back to the first
    // sorted row: wtv1sony, with key "010".
    EXPECT_EQ(build_box_list(document, std::string("wtv9sony")).chosen, "wtv1sony");
    EXPECT_EQ(build_box_list(document, std::string("WTV1PHIL")).chosen, "wtv1sony");
}

}  // namespace
}  // namespace vx
