#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "launch/console_text.h"
#include "support/byte_wise_console.h"

namespace vx {
namespace {

TEST(ConsoleStreamFilter, LineEndsOnTheOutputStream)
{
    struct Case {
        std::vector<std::string> reads;
        std::string output;  // what standard output gives
    };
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
        EXPECT_EQ(filter.text_for(std::string("\x00\x7f\x80\xff", 4)), std::string("\x00\x7f\xc2\x80\xc3\xbf", 6));
    }
}

template <class Char>
std::basic_string<Char> line_feeds(std::size_t n)
{
    return std::basic_string<Char>(n, Char('\n'));
}

// Applies a batch to `current` as the window does.
template <class Char>
void apply(std::basic_string<Char>& current, ConsoleBatch<Char>& batch)
{
    const auto edit = batch.take_edit(current);
    current = current.substr(edit.drop) + edit.appended;
}

TEST(ConsoleBatch, TheCapComesBeforeEachUpdate)
{
    struct Case {
        const char* name;
        std::string before;
        std::vector<std::pair<std::string, ConsoleUnit>> updates;
        std::string after;
    };
    const auto lf = line_feeds<char>;
    const std::vector<Case> cases = {
        {"9001 pieces and one byte: the first line goes", lf(9000), {{"x", ConsoleUnit::characters}}, lf(8999) + "x"},
        {"9000 pieces are all kept", "a" + lf(8999), {{"x", ConsoleUnit::characters}}, "a" + lf(8999) + "x"},
        {"9000 pieces and a line feed", "a" + lf(8999), {{"\n", ConsoleUnit::characters}}, "a" + lf(9000)},
        {"two line feeds onto 9000 pieces", "a" + lf(8999), {{"\n\n", ConsoleUnit::characters}}, lf(9000)},
        // A carriage return ends a piece as a line feed does; a pair is two line ends.
        {"9001 pieces ended by carriage returns", std::string(9000, '\r'), {{"x", ConsoleUnit::characters}},
         std::string(8999, '\r') + "x"},
        {"9000 pieces ended by both", "a" + std::string(4500, '\r') + lf(4499), {{"x", ConsoleUnit::characters}},
         "a" + std::string(4500, '\r') + lf(4499) + "x"},
        {"9001 pieces ended by pairs", "a\r\n" + std::string(4499, '\r') + lf(4499),
         {{"x", ConsoleUnit::characters}}, "\n" + std::string(4499, '\r') + lf(4499) + "x"},
        {"a message is never cut", "", {{lf(20000), ConsoleUnit::message}}, lf(20000)},
        {"the console before a message is capped", "a" + lf(9000), {{"b\nc\n", ConsoleUnit::message}},
         lf(8999) + "b\nc\n"},
        {"output is capped before its last character", "", {{lf(20000), ConsoleUnit::characters}}, lf(9000)},
        {"a message after output", "", {{lf(20000), ConsoleUnit::characters}, {"m\n", ConsoleUnit::message}},
         lf(8999) + "m\n"},
        {"output after a long message", "", {{lf(20000), ConsoleUnit::message}, {"x", ConsoleUnit::characters}},
         lf(8999) + "x"},
        {"the last character is two bytes", lf(9000), {{"a\xc3\xa9", ConsoleUnit::characters}}, lf(8999) + "a\xc3\xa9"},
        {"nothing", "abc", {}, "abc"},
        {"nothing, over the cap", lf(9005), {}, lf(9005)},
        {"empty texts", "abc", {{"", ConsoleUnit::message}, {"", ConsoleUnit::characters}}, "abc"},
    };
    for (const Case& c : cases) {
        ConsoleBatch<char> batch;
        for (const auto& [text, unit] : c.updates)
            batch.add(text, unit);
        std::string text = c.before;
        apply(text, batch);
        EXPECT_EQ(text, c.after) << c.name;
        EXPECT_TRUE(batch.empty()) << c.name;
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
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TEST(ConsoleBatch, GatheredUpdatesGiveWhatEachUpdateInTurnGives)
{
    std::mt19937 rng(20240611);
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
    std::u16string wide_text;
    std::string narrow_text;
    for (int round = 0; round < 400; ++round) {
        const int updates = std::uniform_int_distribution<int>(0, 6)(rng);
        for (int u = 0; u < updates; ++u) {
            const bool message = std::uniform_int_distribution<int>(0, 4)(rng) == 0;
            // Now and then far more than the console keeps, in one piece.
            const std::size_t max_length = std::uniform_int_distribution<int>(0, 30)(rng) == 0 ? 40000 : 600;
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
        ASSERT_EQ(wide_text, expected) << "round " << round;
        ASSERT_EQ(narrow_text, to_utf8(expected)) << "round " << round;
    }
}

}  // namespace
}  // namespace vx
