// The record of a group of files replaced as one, as text and back, without a file system: what
// reads back, and the records that a kill cut short, an older launcher wrote or other hands
// made, none of which reads as a record.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/group_record.h"
#include "platform/temporary_names.h"

namespace vx {
namespace {

// The largest 64-bit value, used to check that numbers at their limit are written and read back
// whole.
constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

const std::string kName = "/home/user/box/bank0_flash";
const std::vector<std::string> kPaths = {kName + "0", kName + "1"};

// A replacement of two files: the first renamed over, the second written in place.
std::vector<GroupRecordEntry> two_entries()
{
    // 2 << 20 is 2097152 bytes; this entry leaves its last pair at its default, which must read
    // back too.
    GroupRecordEntry renamed{GroupWay::rename, 0, 2 << 20, group_sum("new bytes"), {2049, 131}, {}};
    GroupRecordEntry in_place{GroupWay::overwrite, 3, 17, 0, {2049, 132}, {2049, 77}};
    return {renamed, in_place};
}

// Splits at '\n'; getline drops the line ends, and a final '\n' adds no empty line.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines given, ended with the sum of them all, as anyone can compute it.
std::string sealed(const std::vector<std::string>& lines)
{
    std::string body;
    for (const auto& line : lines) body += line + '\n';
    // The end line holds group_sum over every byte before it, line ends included, so a test can
    // rebuild a record after an edit and only the edit decides whether it reads.
    return body + "end " + std::to_string(group_sum(body)) + '\n';
}

// `line` with its word `at` (from 0) replaced by `word`.
std::string with_word(const std::string& line, std::size_t at, const std::string& word)
{
    // Reading with >> drops all spacing, so the rebuilt line has single spaces whatever the input
    // had; words.at throws if `at` is past the last word.
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    words.at(at) = word;
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

TEST(GroupRecord, ReadsBackWhatItWroteForItsFiles)
{
    // Index kTemporaryNames - 1 and size kMostCopied are the highest the reader accepts: the
    // refused cases go one above each.
    GroupRecordEntry created{GroupWay::create, kTemporaryNames - 1, kMostCopied, kMost,
                             {kMost, kMost},   {kMost, 1}};
    // The sum of no bytes, for a file of size 0.
    GroupRecordEntry empty_file{GroupWay::overwrite, 1, 0, group_sum(""), {1, 2}, {3, 4}};
    const struct {
        const char* what;
        std::string name;
        std::vector<std::string> paths;
        std::vector<GroupRecordEntry> entries;
    } cases[] = {
        {"a flash pair, renamed and written in place", kName, kPaths, two_entries()},
        {"one file made through a link, every number at its largest", "a", {"b"}, {created}},
        {"a file emptied", kName, {kName + "0"}, {empty_file}},
        {"names with spaces, line ends and the end line's word",
         "/tmp/end 1\nend 2",
         {"/tmp/a b\n", "/tmp/end 0\n"},
         two_entries()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = group_record_text(c.name, c.paths, c.entries);
        // Every record that reads must fit in kGroupRecordLimit; a longer one is refused even when
        // it is otherwise whole.
        EXPECT_LE(text.size(), kGroupRecordLimit);
        // Reading needs the same name and paths the record was written with; the result is
        // compared field by field with the entries written.
        const auto read = read_group_record(text, c.name, c.paths);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, c.entries);
    }
}

TEST(GroupRecord, ARecordIsReadOnlyForTheGroupItWasMadeFor)
{
    const std::string text = group_record_text(kName, kPaths, two_entries());
    const struct {
        const char* what;
        std::string name;
        std::vector<std::string> paths;
    } cases[] = {
        {"another group's name", kName + "x", kPaths},
        {"the files in another order", kName, {kPaths[1], kPaths[0]}},
        {"one file fewer", kName, {kPaths[0]}},
        {"one file more", kName, {kPaths[0], kPaths[1], kName + "2"}},
        {"a name's last letter taken for a path's first",
         kName.substr(0, kName.size() - 1),
         {"h" + kPaths[0], kPaths[1]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The text stays the same in every case; only the name or path list asked for differs, so
        // they alone make the read fail.
        EXPECT_FALSE(read_group_record(text, c.name, c.paths));
    }
    // Paths that differ only where one ends and the next begins.
    const std::string split = group_record_text("g", {"a b", "c"}, two_entries());
    EXPECT_TRUE(read_group_record(split, "g", {"a b", "c"}));
    EXPECT_FALSE(read_group_record(split, "g", {"a", "b c"}));
}

TEST(GroupRecord, EveryCutAndEveryChangedByteIsRefused)
{
    // What a kill leaves of a record being written, and a record changed since: no prefix of
    // it reads, and neither does it with any one byte changed.
    const std::string text = group_record_text(kName, kPaths, two_entries());
    ASSERT_TRUE(read_group_record(text, kName, kPaths));
    // n runs from 0, the empty text, up to one byte short, which loses only the end line's '\n'.
    for (std::size_t n = 0; n < text.size(); ++n) {
        EXPECT_FALSE(read_group_record(text.substr(0, n), kName, kPaths)) << "cut at " << n;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Digits, a space, a line end, a letter and a zero byte; a byte that already equals the
        // replacement is skipped, since writing it would change nothing.
        for (const char c : {'0', '9', ' ', '\n', 'x', '\0'}) {
            if (text[at] == c) continue;
            std::string changed = text;
            changed[at] = c;
            EXPECT_FALSE(read_group_record(changed, kName, kPaths))
                << "byte " << at << " made " << static_cast<int>(c);
        }
    }
}

TEST(GroupRecord, WhatOtherHandsCouldWriteIsNoRecord)
{
    // Each text has sums that hold, as anyone can compute them: only the form refuses it.
    const std::string text = group_record_text(kName, kPaths, two_entries());
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 5u);  // header, sum and count, two entries, end
    const std::vector<std::string> body(lines.begin(), lines.end() - 1);
    ASSERT_EQ(sealed(body), text);  // so the cases below are refused for their change alone
    using Edit = std::function<std::string(const std::string&)>;
    // Replaces one body line through `edit` and seals again, so the end sum matches the changed
    // body.
    auto edited = [&](std::size_t line, const Edit& edit) {
        auto copy = body;
        copy.at(line) = edit(copy.at(line));
        return sealed(copy);
    };
    auto entry_word = [&](std::size_t at, const std::string& word) {
        return edited(3, [&](const std::string& l) { return with_word(l, at, word); });
    };
    std::vector<std::string> many_paths;
    std::vector<GroupRecordEntry> many_entries;
    // 40 entries with every number at its largest make a text longer than kGroupRecordLimit that
    // is otherwise well formed.
    for (int i = 0; i < 40; ++i) {
        many_paths.push_back(kName + std::to_string(i));
        many_entries.push_back(
            {GroupWay::overwrite, 7, kMostCopied, kMost, {kMost, kMost}, {kMost, kMost}});
    }
    const std::string too_long = group_record_text(kName, many_paths, many_entries);
    ASSERT_GT(too_long.size(), kGroupRecordLimit);

    // Paths default to kPaths; the cases that change the number of entries, or that pass the
    // limit, give their own.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> paths = kPaths;
    } cases[] = {
        {"nothing", ""},
        {"the version before", edited(0, [](auto&) { return "vexillo file group 1"; })},
        {"a later version", edited(0, [](auto&) { return "vexillo file group 3"; })},
        {"another program's header", edited(0, [](auto&) { return "vexillo file group"; })},
        {"the sum of other files",
         edited(1,
                [](const std::string& l) {
                    // Adds 1 to word 0 of the sum-and-count line and leaves the count alone.
                    return with_word(l, 0,
                                     std::to_string(std::stoull(l.substr(0, l.find(' '))) + 1));
                })},
        {"the end sum wrong",
         [&] {
             std::string t = sealed(body);
             // The text ends with the sum's last digit and '\n'; that digit becomes '1' or '2',
             // whichever differs, so the end sum no longer matches.
             t[t.size() - 2] = t[t.size() - 2] == '1' ? '2' : '1';
             return t;
         }()},
        {"a line after the end", sealed(body) + "rename 0 1 2 3 4 5 6\n"},
        {"a second end line", sealed(body) + "end 0\n"},
        {"no line end after the end sum", sealed(body).substr(0, sealed(body).size() - 1)},
        {"line ends of another system",
         [&] {
             std::vector<std::string> crlf = body;
             // Each body line gets '\r' before sealing, so the end sum still covers every byte and
             // only the line ends differ.
             for (auto& l : crlf) l += '\r';
             return sealed(crlf);
         }()},
        {"an entry repeated",
         [&] {
             auto b = body;
             // Inserts a copy of the second entry before it, giving three entry lines under a
             // count of two.
             b.insert(b.begin() + 3, b[3]);
             return sealed(b);
         }()},
        {"an entry repeated and counted",
         [&] {
             auto b = body;
             b.insert(b.begin() + 3, b[3]);
             // Word 1, the count, becomes 3 and the case gives a third path, so the count and the
             // paths agree with the three entry lines.
             b[1] = with_word(b[1], 1, "3");
             return sealed(b);
         }(),
         {kPaths[0], kPaths[1], kName + "2"}},
        {"an entry missing",
         [&] {
             auto b = body;
             b.pop_back();
             return sealed(b);
         }()},
        {"an entry missing, the count too",
         [&] {
             auto b = body;
             b.pop_back();
             // The count drops to 1 to match, while the paths still name two files.
             b[1] = with_word(b[1], 1, "1");
             return sealed(b);
         }()},
        {"a count past any number",
         edited(1, [](const std::string& l) { return with_word(l, 1, "18446744073709551618"); })},
        {"a way that is none", entry_word(0, "move")},
        {"a way in capitals", entry_word(0, "OVERWRITE")},
        {"an index past the temporary names", entry_word(1, std::to_string(kTemporaryNames))},
        {"a negative index", entry_word(1, "-1")},
        {"an index with a sign", entry_word(1, "+1")},
        {"a size past the largest copy", entry_word(2, std::to_string(kMostCopied + 1))},
        {"a size past 64 bits", entry_word(2, "18446744073709551616")},
        {"a sum in hexadecimal", entry_word(3, "0x10")},
        {"an inode with a letter in it", entry_word(7, "77a")},
        {"a word too many", edited(3, [](const std::string& l) { return l + " 0"; })},
        {"a word missing",
         edited(3, [](const std::string& l) { return l.substr(0, l.rfind(' ')); })},
        {"two spaces between words",
         edited(3,
                [](const std::string& l) {
                    // l.substr(l.find(' ')) starts with the first space, so adding another puts
                    // two spaces after the way.
                    return l.substr(0, l.find(' ')) + " " + l.substr(l.find(' '));
                })},
        {"a space before the way", edited(3, [](const std::string& l) { return " " + l; })},
        {"a record past the limit, whole otherwise", too_long, many_paths},
    };
    // Each text must be refused for kName and its case's paths.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(read_group_record(c.text, kName, c.paths));
    }
}

}  // namespace
}  // namespace vx
