/*
 * Tests the console path for MAME's output. ConsoleStreamFilter turns each raw read into UTF-8
 * text, ConsoleBatch gathers updates until one edit is asked for, and ConsoleText holds the shown
 * text with an index of its line ends. An edit drops a count of units from the front and appends
 * text. Before each update the batch caps the text to 9000 pieces and to max_characters units, and
 * it never cuts a message. Random tests compare gathered edits with ByteWiseConsole, which applies
 * each update in turn.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "launch/console_text.h"
#include "support/byte_wise_console.h"

namespace vx {
namespace {

// On standard output, a carriage return or line feed is dropped when the byte before it is the
// other kind. That last byte is kept across reads, empty ones included.
TEST(ConsoleStreamFilter, LineEndsOnTheOutputStream)
{
    struct Case {
        std::vector<std::string> reads;
        std::string output;  // what standard output gives
    };
    // Worked: in "\r\n\r\n" the first \n follows \r and goes. The second \r follows that dropped
    // \n and goes, and the last \n follows \r and goes, leaving "\r".
    const std::vector<Case> cases = {
        {{"a\r\nb\r\n"}, "a\rb\r"},
        {{"a\n\rb"}, "a\nb"},
        {{"\n\n"}, "\n\n"},
        {{"\r\r"}, "\r\r"},
        // The dropped byte still counts as the one before the next.
        {{"\r\n\r\n"}, "\r"},
        {{"\r\n\n"}, "\r\n"},
        {{"\n\r\n\r"}, "\n"},
        {{"x\r\n\r\ny"}, "x\ry"},
        // Across reads, one byte at a time included.
        {{"a\r", "\nb"}, "a\rb"},
        {{"\r", "\n", "\r", "\n"}, "\r"},
        {{"a\n", "", "\r"}, "a\n"},
        {{"\r", "x", "\n"}, "\rx\n"},
        // The first byte has no byte before it.
        {{"\n"}, "\n"},
        {{"\r"}, "\r"},
    };
    for (const Case& c : cases) {
        ConsoleStreamFilter out(ConsoleStream::output);
        ConsoleStreamFilter err(ConsoleStream::errors);
        std::string got_out;
        std::string got_err;
        std::string all;
        for (const std::string& read : c.reads) {
            got_out += out.text_for(read);
            got_err += err.text_for(read);
            all += read;
        }
        EXPECT_EQ(got_out, c.output) << testing::PrintToString(c.reads);
        // The error stream passes every byte.
        EXPECT_EQ(got_err, all) << testing::PrintToString(c.reads);
    }
}

TEST(ConsoleStreamFilter, BytesAboveAsciiAreTheirLatin1Characters)
{
    for (ConsoleStream stream : {ConsoleStream::output, ConsoleStream::errors}) {
        ConsoleStreamFilter filter(stream);
        // 0xE9 is "é"; MAME's UTF-8 for "é" shows as U+00C3 U+00A9.
        EXPECT_EQ(filter.text_for("\xe9"), "\xc3\xa9");
        EXPECT_EQ(filter.text_for("\xc3\xa9"), "\xc3\x83\xc2\xa9");
        // 0x00 and 0x7F pass unchanged, while 0x80 becomes C2 80 and 0xFF becomes C3 BF.
        EXPECT_EQ(filter.text_for(std::string("\x00\x7f\x80\xff", 4)),
                  std::string("\x00\x7f\xc2\x80\xc3\xbf", 6));
    }
}

template <class Char>
std::basic_string<Char> line_feeds(std::size_t n)
{
    return std::basic_string<Char>(n, Char('\n'));
}

// Applies a batch to `current` as the window does.
template <class Char>
void apply(ConsoleText<Char>& current, ConsoleBatch<Char>& batch)
{
    // The edit is computed from the current text. The batch is cleared afterwards, which the tests
    // check, so the next round gathers only new updates.
    const auto edit = batch.edit_for(current);
    current.edit(edit.drop, edit.appended);
    batch.clear();
}

// A piece ends at a line feed or carriage return, and text after the last line end counts as one
// more. Before each update, the front is cut so the text plus the update's first piece make at
// most 9000.
TEST(ConsoleBatch, TheCapComesBeforeEachUpdate)
{
    struct Case {
        const char* name;
        std::string before;
        std::vector<std::pair<std::string, ConsoleUnit>> updates;
        std::string after;
    };
    // In the message case, 9000 ended pieces plus the message's first piece make 9001, so "a\n"
    // goes. The message is then appended whole, leaving 9001 pieces.
    const auto lf = line_feeds<char>;
    // Worked: "a\r\n" holds two pieces, "a\r" and "\n". The pairs case thus has 2 + 8998 ended
    // pieces plus "x", 9001 in all, and only "a\r" goes.
    const std::vector<Case> cases = {
        {"9001 pieces and one byte: the first line goes",
         lf(9000),
         {{"x", ConsoleUnit::characters}},
         lf(8999) + "x"},
        {"9000 pieces are all kept",
         "a" + lf(8999),
         {{"x", ConsoleUnit::characters}},
         "a" + lf(8999) + "x"},
        {"9000 pieces and a line feed",
         "a" + lf(8999),
         {{"\n", ConsoleUnit::characters}},
         "a" + lf(9000)},
        {"two line feeds onto 9000 pieces",
         "a" + lf(8999),
         {{"\n\n", ConsoleUnit::characters}},
         lf(9000)},
        // A carriage return ends a piece as a line feed does; a pair is two line ends.
        {"9001 pieces ended by carriage returns",
         std::string(9000, '\r'),
         {{"x", ConsoleUnit::characters}},
         std::string(8999, '\r') + "x"},
        {"9000 pieces ended by both",
         "a" + std::string(4500, '\r') + lf(4499),
         {{"x", ConsoleUnit::characters}},
         "a" + std::string(4500, '\r') + lf(4499) + "x"},
        {"9001 pieces ended by pairs",
         "a\r\n" + std::string(4499, '\r') + lf(4499),
         {{"x", ConsoleUnit::characters}},
         "\n" + std::string(4499, '\r') + lf(4499) + "x"},
        {"a message is never cut", "", {{lf(20000), ConsoleUnit::message}}, lf(20000)},
        {"the console before a message is capped",
         "a" + lf(9000),
         {{"b\nc\n", ConsoleUnit::message}},
         lf(8999) + "b\nc\n"},
        {"output is capped before its last character",
         "",
         {{lf(20000), ConsoleUnit::characters}},
         lf(9000)},
        {"a message after output",
         "",
         {{lf(20000), ConsoleUnit::characters}, {"m\n", ConsoleUnit::message}},
         lf(8999) + "m\n"},
        {"output after a long message",
         "",
         {{lf(20000), ConsoleUnit::message}, {"x", ConsoleUnit::characters}},
         lf(8999) + "x"},
        {"the last character is two bytes",
         lf(9000),
         {{"a\xc3\xa9", ConsoleUnit::characters}},
         lf(8999) + "a\xc3\xa9"},
        {"nothing", "abc", {}, "abc"},
        {"nothing, over the cap", lf(9005), {}, lf(9005)},
        {"empty texts", "abc", {{"", ConsoleUnit::message}, {"", ConsoleUnit::characters}}, "abc"},
    };
    for (const Case& c : cases) {
        // Output counts as one update per character. So 20000 line feeds are cut to 8999 before
        // the last one arrives, and a two-byte UTF-8 character counts once.
        ConsoleBatch<char> batch;
        for (const auto& [text, unit] : c.updates) batch.add(text, unit);
        ConsoleText<char> text;
        text.assign(c.before);
        apply(text, batch);
        EXPECT_EQ(text.view(), c.after) << c.name;
        EXPECT_TRUE(batch.empty()) << c.name;
    }
}

// The second bound counts units of the text type. When the text is over it before an update, whole
// pieces go from the front first. A line still over it then loses console_line_part units at a
// time from its start.
TEST(ConsoleBatch, TheBoundInBytesCutsTheOldestTextInWholeParts)
{
    struct Case {
        const char* name;
        std::u16string before;
        std::vector<std::pair<std::u16string, ConsoleUnit>> updates;
        std::u16string after;
    };
    constexpr std::size_t most = ConsoleBatch<char16_t>::max_characters;
    // In the "both caps" case, the line feeds and the x line exceed the bound by 8900, which is
    // more than the one piece the 9000 cap drops. The larger cut wins, leaving 100 line feeds.
    constexpr std::size_t part = console_line_part;
    const auto x = [](std::size_t n) { return std::u16string(n, u'x'); };
    const auto a = [](std::size_t n) { return std::u16string(n, u'a'); };
    const std::u16string pair = u"\xD83D\xDE00";
    // Worked: part - 1 + 2 + most - part is most + 1 units, one over. Position part lies between
    // the pair's two units, so the cut moves on to 2 * part.
    const std::u16string inside_pair = a(part - 1) + pair + x(most - part);
    std::u16string no_place = u"a";
    while (no_place.size() <= most) no_place += pair;
    const auto y = std::pair<std::u16string, ConsoleUnit>{u"y", ConsoleUnit::characters};
    // In "much output at once", "ab\n" goes first. The growing line then loses a part each time it
    // passes most units, four times in all, leaving most + 3 * part + 7 - 4 * part.
    const std::vector<Case> cases = {
        {"at the bound nothing goes", x(most), {y}, x(most) + u"y"},
        {"one over: the line's first part goes", x(most + 1), {y}, x(most + 1 - part) + u"y"},
        {"whole pieces before parts", u"ab\n" + x(most), {y}, x(most) + u"y"},
        {"a short piece goes whole", u"ab\ncd\n" + x(most - 2), {y}, x(most - 2) + u"y"},
        {"a line end where a part would begin",
         a(part) + u"\n" + x(most - part),
         {y},
         x(most - part) + u"y"},
        {"no part begins inside a character",
         inside_pair,
         {y},
         inside_pair.substr(2 * part) + u"y"},
        {"a message is never cut", u"", {{x(most + 5), ConsoleUnit::message}}, x(most + 5)},
        {"the output after it is",
         u"",
         {{x(most + 5), ConsoleUnit::message}, y},
         x(most + 5 - part) + u"y"},
        {"both caps: the later cut",
         line_feeds<char16_t>(9000) + x(most - 100),
         {y},
         line_feeds<char16_t>(100) + x(most - 100) + u"y"},
        {"much output at once",
         u"ab\n",
         {{x(most + 3 * part + 7), ConsoleUnit::characters}},
         x(most - part + 7)},
        // Only the launcher's own messages hold characters of two code units.
        {"a line with nowhere to cut it stays", no_place, {y}, no_place + u"y"},
    };
    for (const Case& c : cases) {
        ConsoleBatch<char16_t> batch;
        for (const auto& [text, unit] : c.updates) batch.add(text, unit);
        ConsoleText<char16_t> text;
        text.assign(c.before);
        apply(text, batch);
        EXPECT_TRUE(text.view() == c.after)
            << c.name << ": " << text.size() << " characters instead of " << c.after.size();
        // As each update in turn leaves it.
        test::ByteWiseConsole<std::u16string> reference;
        // The reference starts from the same text and applies each update alone, so the expected
        // texts are also checked against its behaviour.
        reference.update(c.before);
        for (const auto& [update, unit] : c.updates) {
            if (unit == ConsoleUnit::message)
                reference.update(update);
            else
                reference.output(update);
        }
        EXPECT_TRUE(reference.text() == c.after) << c.name;
    }

    // In UTF-8 the bound counts bytes, and no part begins inside a character.
    constexpr std::size_t bytes = ConsoleBatch<char>::max_characters;
    EXPECT_EQ(bytes, console_max_bytes);
    // Worked: part - 1 + 2 + bytes - part is bytes + 1, one over. Position part falls between the
    // two bytes of the middle character, so the first 2 * part bytes go.
    const std::string narrow =
        std::string(part - 1, 'a') + "\xc3\xa9" + std::string(bytes - part, 'x');
    ConsoleBatch<char> batch;
    batch.add("y", ConsoleUnit::characters);
    ConsoleText<char> text;
    text.assign(narrow);
    apply(text, batch);
    EXPECT_TRUE(text.view() == narrow.substr(2 * part) + "y");
}

TEST(ConsoleText, KnowsWhereItsLinesBeginAndEndThroughEveryEdit)
{
    std::mt19937 rng(77);
    ConsoleText<char16_t> text;
    std::u16string plain;
    const std::u16string alphabet = u"ab\n\r xy";
    for (int round = 0; round < 3000; ++round) {
        // Now and then the text anew; otherwise some of the front goes and text comes at the end,
        // now and then much of it, so the storage moves.
        if (round % 500 == 0) {
            plain = u"first\nsecond";
            text.assign(plain);
        }
        // Up to a third of the text goes from the front each round.
        const std::size_t drop =
            std::uniform_int_distribution<std::size_t>(0, plain.size() / 3)(rng);
        std::u16string appended(
            std::uniform_int_distribution<std::size_t>(0, round % 97 == 0 ? 5000 : 40)(rng), u' ');
        for (char16_t& c : appended)
            c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
        text.edit(drop, appended);
        plain = plain.substr(drop) + appended;
        ASSERT_TRUE(text.view() == plain) << "round " << round;
        ASSERT_EQ(text.size(), plain.size());

        // ends holds the offset just after each line end, which after_line_end must return by
        // index.
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i < plain.size(); ++i)
            if (plain[i] == u'\n' || plain[i] == u'\r') ends.push_back(i + 1);
        ASSERT_EQ(text.line_ends(), ends.size()) << "round " << round;
        for (std::size_t i = 0; i < ends.size(); ++i) ASSERT_EQ(text.after_line_end(i), ends[i]);
        std::size_t start = 0;
        // Every position up to the size, the end included, must map to the start of its line and
        // to the next line end at or after it.
        for (std::size_t at = 0; at <= plain.size(); ++at) {
            if (at > 0 && (plain[at - 1] == u'\n' || plain[at - 1] == u'\r')) start = at;
            ASSERT_EQ(text.line_start(at), start) << "round " << round << " at " << at;
            std::size_t end = at;
            while (end < plain.size() && plain[end] != u'\n' && plain[end] != u'\r') ++end;
            ASSERT_EQ(text.line_end_from(at), end) << "round " << round << " at " << at;
        }
    }
}

std::string to_utf8(std::u16string_view text)
{
    // Only U+0000 to U+00FF occur here.
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // For 0x80 to 0xFF, c >> 6 is 2 or 3, so the lead byte is C2 or C3; 0xE9 gives C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The batches and texts persist across rounds, so the caps act on what earlier rounds left. The
// narrow batch gets the same updates in UTF-8 and must give the UTF-8 of the wide result.
TEST(ConsoleBatch, GatheredUpdatesGiveWhatEachUpdateInTurnGives)
{
    std::mt19937 rng(20240611);
    // Three line feeds make line ends common, while 0xE9 and 0xC3 take two bytes in the narrow
    // copy.
    const std::u16string alphabet = u"ab\n\n\n\r \xe9\xc3";
    auto random_text = [&](std::size_t max_length) {
        std::u16string text(std::uniform_int_distribution<std::size_t>(0, max_length)(rng), u' ');
        for (char16_t& c : text)
            c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
        return text;
    };

    test::ByteWiseConsole<std::u16string> reference;
    ConsoleBatch<char16_t> wide;
    ConsoleBatch<char> narrow;
    ConsoleText<char16_t> wide_text;
    ConsoleText<char> narrow_text;
    for (int round = 0; round < 400; ++round) {
        const int updates = std::uniform_int_distribution<int>(0, 6)(rng);
        for (int u = 0; u < updates; ++u) {
            const bool message = std::uniform_int_distribution<int>(0, 4)(rng) == 0;
            // Now and then far more than the console keeps, in one piece.
            const std::size_t max_length =
                std::uniform_int_distribution<int>(0, 30)(rng) == 0 ? 40000 : 600;
            const std::u16string text = random_text(max_length);
            const ConsoleUnit unit = message ? ConsoleUnit::message : ConsoleUnit::characters;
            if (message)
                reference.update(text);
            else
                reference.output(text);
            wide.add(text, unit);
            narrow.add(to_utf8(text), unit);
        }
        apply(wide_text, wide);
        apply(narrow_text, narrow);
        const std::u16string expected = reference.text();
        ASSERT_EQ(wide_text.view(), expected) << "round " << round;
        ASSERT_EQ(narrow_text.view(), to_utf8(expected)) << "round " << round;
    }
}

// Lines here grow past the unit bound, so they are cut in parts over many rounds. Messages stay
// short, and each ends in a two-unit pair.
TEST(ConsoleBatch, LinesPastTheBoundInBytesGiveWhatEachUpdateInTurnGives)
{
    std::mt19937 rng(5150);
    const std::u16string alphabet = u"abcdefgh \xe9";
    test::ByteWiseConsole<std::u16string> reference;
    ConsoleBatch<char16_t> batch;
    ConsoleText<char16_t> text;
    for (int round = 0; round < 24; ++round) {
        for (int u = std::uniform_int_distribution<int>(1, 4)(rng); u > 0; --u) {
            // Mostly long stretches without a line end, now and then one, and a message.
            std::u16string update(std::uniform_int_distribution<std::size_t>(0, 700000)(rng), u' ');
            for (char16_t& c : update) {
                // Only picks 0 and 1 out of 200001 give a line end, so long stretches run without
                // one.
                const int pick = std::uniform_int_distribution<int>(0, 200000)(rng);
                c = pick == 0   ? u'\n'
                    : pick == 1 ? u'\r'
                                : alphabet[static_cast<std::size_t>(pick) % alphabet.size()];
            }
            if (std::uniform_int_distribution<int>(0, 5)(rng) == 0) {
                // A message is cut to under 3000 units before its pair is added.
                update.resize(update.size() % 3000);
                update += u"\xD83D\xDE00";
                reference.update(update);
                batch.add(update, ConsoleUnit::message);
            } else {
                reference.output(update);
                batch.add(update, ConsoleUnit::characters);
            }
        }
        apply(text, batch);
        ASSERT_TRUE(text.view() == reference.text())
            << "round " << round << ": " << text.size() << " characters";
        // Messages are never cut, so the text may pass the bound by a last message of up to 2999
        // units plus its pair.
        ASSERT_LE(text.size(), ConsoleBatch<char16_t>::max_characters + 3000 + 2);
    }
}

}  // namespace
}  // namespace vx
