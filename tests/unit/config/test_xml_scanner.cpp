#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "config/xml_scanner.h"

namespace vx {
namespace {

// Writes down what the scanner tells it. Pieces of character data are joined until the next
// event, so the log does not depend on where the input was cut. What it returns for an element
// is chosen by the element's name; the attributes of elements named in `read` are read.
class Recorder : public XmlHandler {
public:
    std::string log;
    std::set<std::string, std::less<>> skip = {"skipped"};
    std::set<std::string, std::less<>> text_of = {"description"};
    std::set<std::string, std::less<>> read = {"list", "rom"};
    std::string refuse;

    XmlContent start_element(std::string_view name, XmlAttributes attributes, bool empty) override
    {
        flush();
        log += "<" + std::string(name);
        if (read.count(name)) {
            std::string_view a, v;
            while (attributes.next(a, v)) log += " " + std::string(a) + "=" + std::string(v);
            if (!attributes.well_formed()) log += " (malformed)";
        }
        log += empty ? "/>" : ">";
        if (name == refuse) return XmlContent::refuse;
        if (skip.count(name)) return XmlContent::skip;
        if (text_of.count(name)) return XmlContent::text;
        return XmlContent::elements;
    }
    bool end_element() override
    {
        flush();
        log += "</>";
        return true;
    }
    bool text(std::string_view raw) override
    {
        // No piece ends inside a reference: each "&" in it starts a whole one.
        for (std::size_t amp = raw.find('&'); amp != std::string_view::npos;
             amp = raw.find('&', amp + 1)) {
            if (!read_xml_reference(raw.substr(amp)).length) log += "(cut reference)";
        }
        return add('t', raw);
    }
    bool cdata(std::string_view chars) override { return add('c', chars); }

    void flush()
    {
        if (kind_)
            log += std::string(kind_ == 't' ? "[" : "{") + pending_ + (kind_ == 't' ? "]" : "}");
        kind_ = 0;
        pending_.clear();
    }

private:
    bool add(char kind, std::string_view chars)
    {
        if (kind_ != kind) flush();
        kind_ = kind;
        pending_ += chars;
        return true;
    }
    char kind_ = 0;
    std::string pending_;
};

struct Scan {
    std::string log;
    bool complete;
    bool failed;
};

Scan scan(std::string_view input, std::size_t piece)
{
    Recorder recorder;
    XmlScanner scanner(recorder);
    for (std::size_t at = 0; at < input.size(); at += piece) scanner.feed(input.substr(at, piece));
    recorder.flush();
    return {recorder.log, scanner.complete(), scanner.failed()};
}

Scan scan_cut_at(std::string_view input, std::size_t i, std::size_t j)
{
    Recorder recorder;
    XmlScanner scanner(recorder);
    scanner.feed(input.substr(0, i));
    scanner.feed(input.substr(i, j - i));
    scanner.feed(input.substr(j));
    recorder.flush();
    return {recorder.log, scanner.complete(), scanner.failed()};
}

const std::string document =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE list [\n"
    "  <!ENTITY trap \"]> <list>\">\n"
    "  <!-- ]> --><?pi ]>?>\n"
    "]>\n"
    "<!-- before --><?pi before?>\n"
    "<list build='1 &amp; 2' debug=\"no\">\n"
    "  <rom name=\"a&#x3E;b\" size=\"1\"/>\n"
    "  <rom  name = 'x'  name='y' />loose&lt;text&#65;<description>\n"
    "    Caf\xc3\xa9 &amp; <![CDATA[ <b> & ]]> <!-- c --> <?p?> \xf0\x9f\x98\x80 \n"
    "  </description>\n"
    "  <machine name=\"unread &bogus;\" name=\"twice\"><![CDATA[  ]]>  <![CDATA[x]]></machine>\n"
    "  <skipped a=\"1\" a=\"2\">&bogus; & <![CDATA[y]]><rom "
    "name=\"no\"/><deep><er/></deep></skipped>\n"
    "</list>\n"
    "after the root: <not read> &nothing;";

const std::string events =
    "<list build=1 &amp; 2 debug=no>"
    "<rom name=a&#x3E;b size=1/>"
    "<rom name=x name=y (malformed)/>"
    "[loose&lt;text&#65;]"
    "<description>"
    "[\n    Caf\xc3\xa9 &amp; ]{ <b> & }[   \xf0\x9f\x98\x80 \n  ]"
    "</>"
    "<machine>{x}</>"
    "<skipped>"
    "</>";

TEST(XmlScanner, TellsTheSameEventsWhereverTheInputIsCut)
{
    // Attributes as written, and only where read; character data as written, blank pieces only
    // inside a text element; CDATA as it stands; comments, instructions, the document type and
    // what follows the root left out; nothing of a skipped element but its start.
    const Scan whole = scan(document, document.size());
    EXPECT_EQ(whole.log, events);
    EXPECT_TRUE(whole.complete);
    for (std::size_t piece : {1u, 2u, 5u, 16u}) {
        const Scan pieces = scan(document, piece);
        EXPECT_EQ(pieces.log, events) << "pieces of " << piece;
        EXPECT_TRUE(pieces.complete) << "pieces of " << piece;
    }
    for (std::size_t i = 0; i <= document.size(); i += 3) {
        for (std::size_t j = i; j <= document.size(); j += 7) {
            const Scan cut = scan_cut_at(document, i, j);
            ASSERT_EQ(cut.log, events) << "cut at " << i << " and " << j;
            ASSERT_TRUE(cut.complete) << "cut at " << i << " and " << j;
        }
    }
}

TEST(XmlScanner, InvalidUtf8FailsWhereNoEventCarriesIt)
{
    const struct {
        const char* what;
        std::string input;
    } cases[] = {
        {"in a comment", "<list><!-- \xff --></list>"},
        {"in a processing instruction", "<?pi \xc0\xaf?><list/>"},
        {"in the document type", "<!DOCTYPE list [<!ENTITY e \"\xed\xa0\x80\">]><list/>"},
        {"in an attribute nobody reads", "<list><machine a=\"\xe6\x97\"/></list>"},
        {"in CDATA of a skipped element",
         "<list><skipped><![CDATA[\xf4\x90\x80\x80]]></skipped></list>"},
        {"after the root", "<list/>\xc3"},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {c.input.size(), std::size_t{1}, std::size_t{3}}) {
            const Scan s = scan(c.input, piece);
            EXPECT_FALSE(s.complete) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(XmlScanner, AHandlerThatRefusesStopsIt)
{
    Recorder recorder;
    recorder.refuse = "rom";
    XmlScanner scanner(recorder);
    scanner.feed("<list><machine>x</machine><rom name=\"a\"/><machine>y</machine>");
    EXPECT_TRUE(scanner.failed());
    scanner.feed("</list>");
    recorder.flush();
    EXPECT_EQ(recorder.log, "<list><machine>[x]</><rom name=a/>");
    EXPECT_FALSE(scanner.complete());
    EXPECT_EQ(scanner.held(), 0u);
}

TEST(XmlScanner, HoldsAnUnfinishedTagAndTheOpenElementsOnly)
{
    // What a caller bounds its memory by: a start tag that has not ended is held whole, and so
    // are the names of the open elements, however deep; a long comment or text is not held.
    Recorder recorder;
    XmlScanner scanner(recorder);
    scanner.feed("<list><rom name=\"");
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 16; ++i) scanner.feed(block);
    EXPECT_GE(scanner.held(), 16 * block.size());
    scanner.feed("\"/><!--");
    EXPECT_LT(scanner.held(), 64u);
    for (int i = 0; i < 16; ++i) scanner.feed(block);
    EXPECT_LT(scanner.held(), 64u);
    scanner.feed("--><description>");
    for (int i = 0; i < 16; ++i) scanner.feed(block);
    EXPECT_LT(scanner.held(), 64u);
    scanner.feed("</description><skipped>");
    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "<a>";
    scanner.feed(nested);
    EXPECT_GE(scanner.held(), 100000u);
    for (int i = 0; i < 100000; ++i) scanner.feed("</a>");
    scanner.feed("</skipped></list>");
    EXPECT_TRUE(scanner.complete());
    EXPECT_EQ(scanner.held(), 0u);
}

TEST(XmlScanner, WhatItHoldsStaysWithinItsBudget)
{
    // Each thing that grows with the input takes its room from the budget first, its old and its
    // new memory together while it grows: past the budget the scanner fails and holds nothing.
    std::string attributes = "<list><rom";
    for (int i = 0; i < 100000; ++i) attributes += " a" + std::to_string(i) + "=\"\"";
    attributes += "/>";
    std::string nested;
    for (int i = 0; i < 4096; ++i) nested += "<a>";
    const struct {
        const char* what;
        std::string start;  // fed once
        std::string more;   // then fed again and again
    } cases[] = {
        {"an unfinished tag", "<list><rom name=\"", std::string(64 * 1024, 'x')},
        {"open elements", "<list>", nested},
        {"the names of one tag's attributes", attributes, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryBudget budget(1 << 20);
        Recorder recorder;
        XmlScanner scanner(recorder, &budget);
        scanner.feed(c.start);
        for (int i = 0; i < 1000 && !scanner.failed(); ++i) {
            ASSERT_LE(budget.held(), budget.limit());
            ASSERT_EQ(scanner.held(), budget.held());
            scanner.feed(c.more);
        }
        EXPECT_TRUE(scanner.failed());
        EXPECT_TRUE(budget.refused());
        EXPECT_EQ(budget.held(), 0u);
    }
}

}  // namespace
}  // namespace vx
