/*
 * Checks the streaming listxml reader against the one-shot read_listxml. Every case is read whole
 * and also fed to a ListxmlReader in pieces of several sizes, and the results must match, failures
 * included. Small builders wrap a fragment in the declaration, the root and one machine. run
 * drives a table of cases, each with a check or with none, where none means the reading must fail.
 * The tests fix which input fails the whole reading and which is passed over: the root, UTF-8,
 * numbers, text trimming, references, attributes, skipped elements, runs of records and stray
 * text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "config/listxml_reader.h"

namespace vx {
namespace {

using Check = std::function<void(const MAMEDocument&)>;

// Wraps body in an XML declaration and a root element that carries build, debug and mameconfig
// attributes. The body goes in as given, so list("") yields a root with no children.
std::string list(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<mame build=\"0.251\" debug=\"no\" mameconfig=\"10\">\n" +
        body + "</mame>\n";
}

// Builds a list with one machine, which has the given attributes (by default only a name) and
// inner as its content. With inner empty, the machine has a start tag and an end tag but no
// children.
std::string one_machine(const std::string& inner, const std::string& attrs = "name=\"wtv1sony\"")
{
    return list("\t<machine " + attrs + ">\n" + inner + "\t</machine>\n");
}

// Feeds text to one ListxmlReader in consecutive pieces of piece bytes and returns what finish
// gives, which is an empty optional when the reading fails. substr clamps the last piece, so 10
// bytes in pieces of 3 go in as 3, 3, 3 and 1.
std::optional<MAMEDocument> read_in_pieces(const std::string& text, std::size_t piece)
{
    ListxmlReader reader;
    // piece must be nonzero, or at never advances.
    for (std::size_t at = 0; at < text.size(); at += piece) {
        reader.feed(std::string_view(text).substr(at, piece));
    }
    return reader.finish();
}

// Returns the first machine; EXPECT_TRUE marks the test failed when the list is absent or empty.
const MAMEMachineNode& first_machine(const MAMEDocument& doc)
{
    EXPECT_TRUE(doc.machine && !doc.machine->empty());
    return doc.machine->front();
}

// Reads the text whole and in small pieces; the results must agree, whatever the cut.
std::optional<MAMEDocument> read_all_ways(const std::string& text)
{
    // The one-shot reading is the result that every pieced reading is held to.
    const auto whole = read_listxml(text);
    // Sizes from one byte upward cut tags, references and multibyte characters at many different
    // offsets, and 64 puts several whole tags into one piece.
    for (std::size_t piece : {1u, 2u, 3u, 7u, 64u}) {
        // Two empty optionals compare equal, so a text that fails when read whole must also fail
        // at every piece size.
        EXPECT_EQ(read_in_pieces(text, piece), whole) << "pieces of " << piece;
    }
    return whole;
}

// One table row: a label for the trace, the input, and the check that is run on the document when
// the reading succeeds.
struct Case {
    const char* what;
    std::string text;
    Check check;  // empty: the reading must fail
};

// Reads each case every way. A case without a check passes only when the reading fails, and a case
// with a check passes only when the reading succeeds and the check holds.
void run(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // SCOPED_TRACE tags every failure inside this iteration, including failures from
        // read_all_ways, with the case label.
        SCOPED_TRACE(c.what);
        const auto doc = read_all_ways(c.text);
        if (!c.check) {
            EXPECT_FALSE(doc.has_value());
        } else {
            // ASSERT_TRUE returns from run on failure, so the cases after a failed one in the same
            // table are not tried.
            ASSERT_TRUE(doc.has_value());
            c.check(*doc);
        }
    }
}

// The internal subset holds an entity value and a comment that contain ]>, plus an instruction, so
// the document type must be skipped by its syntax and not at the first ]>. The subset also
// declares a default for runnable. The three machines are a full record, one with a capitalised
// runnable and an empty description, and one with only a name.
const std::string rich_list = R"xml(<?xml version="1.0"?>
<!DOCTYPE mame [
<!ELEMENT mame (machine+)>
	<!ATTLIST mame build CDATA #IMPLIED>
	<!ATTLIST machine runnable (yes|no) "yes">
	<!ENTITY trap "a]>b">
	<!-- a comment with ]> inside -->
	<?pi inside the subset ?>
]>
<!-- printed by MAME -->
<mame build="0.251 (wtv)" debug="no" mameconfig="10">
	<machine name="wtv1sony" sourcefile="webtv.cpp" runnable="no">
		<description>WebTV Internet Terminal (Sony)</description>
		<year>1996</year>
		<manufacturer>Sony</manufacturer>
		<biosset name="bootrom" description="BootROM 2.0 &amp; more"/>
		<biosset name="dev" description="Dev"/>
		<rom name="bootrom.o" bios="bootrom" size="2097152" crc="1" sha1="2" region="bootrom" offset="0"/>
		<rom name="ssid.o" size="+8" status="nodump" region="serial_id" offset="0x00"></rom>
		<device_ref name="mips3"/>
		<device_ref name="ds2401"/>
		<chip type="cpu" tag="maincpu" name="R4640" clock="112000000"/>
		<chip type="audio" tag="speaker" name="Speaker"/>
		<display type="raster" refresh="59.94" />
		<input players="1"><control type="keyboard"/></input>
		<driver status="good"/>
	</machine>
	<machine name="wtv2" runnable="No">
		<description/>
	</machine>
	<machine name="plain"/>
</mame>
)xml";

TEST(ListxmlReader, ReadsEveryMemberOfARichList)
{
    const auto doc = read_all_ways(rich_list);
    ASSERT_TRUE(doc.has_value());
    // Attribute values keep their inner spaces and parentheses.
    EXPECT_EQ(doc->build, "0.251 (wtv)");
    EXPECT_EQ(doc->debug, "no");
    EXPECT_EQ(doc->mameconfig, "10");
    ASSERT_TRUE(doc->machine);
    ASSERT_EQ(doc->machine->size(), 3u);

    // The first machine uses nearly every kind of member that the reader keeps.
    const MAMEMachineNode& m = (*doc->machine)[0];
    EXPECT_EQ(m.name, "wtv1sony");
    EXPECT_EQ(m.sourcefile, "webtv.cpp");
    EXPECT_EQ(m.runnable, "no");
    EXPECT_EQ(m.description, "WebTV Internet Terminal (Sony)");
    EXPECT_EQ(m.year, "1996");
    EXPECT_EQ(m.manufacturer, "Sony");
    ASSERT_TRUE(m.biosset);
    // The &amp; in the first description attribute is replaced, which gives a plain &.
    EXPECT_EQ(
        *m.biosset,
        (std::vector<MAMEMachineBIOSSetNode>{{"bootrom", "BootROM 2.0 & more"}, {"dev", "Dev"}}));
    ASSERT_TRUE(m.rom);
    // ROM records hold name, bios, size, status, region and offset, in that order, and crc and
    // sha1 do not appear in them. The second size, +8, shows that a leading plus is accepted. That
    // rom's start-and-end-tag pair reads the same as an empty-element tag.
    EXPECT_EQ(*m.rom,
              (std::vector<MAMEMachineROMNode>{
                  {"bootrom.o", "bootrom", 2097152u, std::nullopt, "bootrom", "0"},
                  {"ssid.o", std::nullopt, 8u, "nodump", "serial_id", "0x00"}}));
    ASSERT_TRUE(m.device_ref);
    EXPECT_EQ(*m.device_ref, (std::vector<MAMEMachineDeviceNode>{{"mips3"}, {"ds2401"}}));
    ASSERT_TRUE(m.chip);
    // Chip records hold type, tag, name and clock. The audio chip has no clock attribute, so its
    // clock is absent rather than zero.
    EXPECT_EQ(*m.chip,
              (std::vector<MAMEMachineChipNode>{{"cpu", "maincpu", "R4640", 112000000u},
                                                {"audio", "speaker", "Speaker", std::nullopt}}));

    // Kept as written; defaults declared in the document type are not applied.
    const MAMEMachineNode& wtv2 = (*doc->machine)[1];
    // The value keeps its capital letter, so values are not matched against the declared choices.
    EXPECT_EQ(wtv2.runnable, "No");
    // An empty-element description is present and empty, which is not the same as a missing one.
    EXPECT_EQ(wtv2.description, "");
    const MAMEMachineNode& plain = (*doc->machine)[2];
    MAMEMachineNode name_only;
    name_only.name = "plain";
    // A machine with only a name equals a default record with that name set, so every other
    // member, lists included, stays absent.
    EXPECT_EQ(plain, name_only);
    EXPECT_FALSE(plain.runnable);
    EXPECT_FALSE(plain.biosset);  // absent, not an empty list
}

TEST(ListxmlReader, EveryCutOfTheOutputGivesTheSameDocument)
{
    // The single whole reading that every split below must reproduce.
    const auto whole = read_listxml(rich_list);
    ASSERT_TRUE(whole.has_value());
    // cut runs from 0 to the full size, so the first and last passes each feed one empty piece,
    // and the result must still be the same.
    for (std::size_t cut = 0; cut <= rich_list.size(); ++cut) {
        ListxmlReader reader;
        reader.feed(std::string_view(rich_list).substr(0, cut));
        reader.feed(std::string_view(rich_list).substr(cut));
        ASSERT_EQ(reader.finish(), whole) << "cut at " << cut;
    }
}

TEST(ListxmlReader, WholeOutputAndRootElement)
{
    // Reading fails when there is no root element, when non-blank text or CDATA comes before the
    // root, when the root is unclosed or closed by another name, and when a document type or an
    // unclosed comment sits inside it. The root's own name is not checked. Once the root closes,
    // what follows is not parsed, even a malformed tail or a second root.
    run({
        {"plain text",
         "MAME v0.251 (unknown)\nUsage: mame [machine] [media] [software] [options]\n",
         {}},
        {"no output", "", {}},
        {"only blanks and a declaration", "<?xml version=\"1.0\"?>\n  \n", {}},
        {"text before the root", "hello <mame/>", {}},
        {"CDATA before the root", "<![CDATA[ ]]><mame/>", {}},
        {"empty root", "<mame/>", [](const MAMEDocument& d) { EXPECT_EQ(d, MAMEDocument{}); }},
        {"comments and instructions before the root",
         "<?xml version=\"1.0\"?><!-- c --><?pi x?>\n<mame build=\"1\"></mame>",
         [](const MAMEDocument& d) { EXPECT_EQ(d.build, "1"); }},
        {"root of another name",
         "<list build=\"x\"><machine name=\"a\"/><machine name=\"b\"/></list>",
         [](const MAMEDocument& d) {
             // A root named list is read the same as mame: its build and both of its machines are
             // kept.
             ASSERT_TRUE(d.machine);
             EXPECT_EQ(d.machine->size(), 2u);
             EXPECT_EQ(d.build, "x");
         }},
        {"garbage after the root",
         list("<machine name=\"a\"/>") + "junk <x &bogus; <machine name=\"b\">",
         [](const MAMEDocument& d) { EXPECT_EQ(d.machine->size(), 1u); }},
        {"a second root is not read", "<mame/><mame build=\"2\"/>",
         [](const MAMEDocument& d) { EXPECT_FALSE(d.build); }},
        {"output stops inside a machine",
         list("<machine name=\"a\"><description>x</description>").substr(0, 90),
         {}},
        {"root never closed", "<mame><machine name=\"a\"/>", {}},
        {"root closed by another name", "<mame></list>", {}},
        {"end tag before the root", "</mame>", {}},
        {"doctype inside the root", "<mame><!DOCTYPE x></mame>", {}},
        {"unclosed comment", "<mame><!-- x </mame>", {}},
    });
}

// The reading fails on an invalid byte wherever it sits: inside a kept value, in an attribute of a
// skipped element, or after the root. A sequence cut short by the end of the input, an overlong
// form and a surrogate fail in the same way.
TEST(ListxmlReader, Utf8IsCheckedOverTheWholeOutput)
{
    run({
        {"invalid byte in a description", one_machine("<description>Pac\xffMan</description>"), {}},
        {"invalid byte in a skipped element", one_machine("<input name=\"\xc3\x28\"/>"), {}},
        {"invalid byte after the root", list("") + "\x80", {}},
        {"sequence cut by the end", list("") + "\xe6\x97", {}},
        {"overlong form", one_machine("<description>\xc0\xaf</description>"), {}},
        {"surrogate", one_machine("<description>\xed\xa0\x80</description>"), {}},
        {"valid multibyte text",
         one_machine("<description>Caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80</description>"),
         [](const MAMEDocument& d) {
             // The kept description matches the input byte for byte, with its two-, three- and
             // four-byte characters unchanged.
             EXPECT_EQ(first_machine(d).description, "Caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80");
         }},
    });
}

TEST(ListxmlReader, NumberMembers)
{
    // Builds a machine with one rom whose size attribute holds value exactly as written.
    auto rom_size = [](const char* value) {
        return one_machine(std::string("<rom name=\"a\" size=\"") + value + "\"/>");
    };
    // Builds a machine with one chip whose clock attribute holds value exactly as written.
    auto chip_clock = [](const char* value) {
        return one_machine(std::string("<chip name=\"a\" clock=\"") + value + "\"/>");
    };
    // Each helper returns a check bound to the expected number. The size is compared as
    // std::uint32_t and the clock as std::uint64_t.
    auto size_is = [](std::uint32_t v) {
        return [v](const MAMEDocument& d) { EXPECT_EQ(first_machine(d).rom->front().size, v); };
    };
    auto clock_is = [](std::uint64_t v) {
        return [v](const MAMEDocument& d) { EXPECT_EQ(first_machine(d).chip->front().clock, v); };
    };
    // Numbers accept decimal digits with an optional leading plus and leading zeros. A lone plus,
    // a minus, hexadecimal, a blank on either side, a reference and an empty value all fail. Sizes
    // must fit in 32 unsigned bits and clocks in 64, so 4294967296 and 18446744073709551616, each
    // one past its largest value, fail.
    run({
        {"hexadecimal size", rom_size("0x10"), {}},
        {"negative size", rom_size("-1"), {}},
        {"space before the digits", rom_size(" 1"), {}},
        {"space after the digits", rom_size("1 "), {}},
        {"empty size", rom_size(""), {}},
        {"lone plus", rom_size("+"), {}},
        {"size one past the maximum", rom_size("4294967296"), {}},
        {"size written as a reference", rom_size("&#49;"), {}},
        {"size with a plus", rom_size("+5"), size_is(5)},
        {"size with leading zeros", rom_size("007"), size_is(7)},
        {"largest size", rom_size("4294967295"), size_is(4294967295u)},
        {"largest clock", chip_clock("18446744073709551615"), clock_is(18446744073709551615ull)},
        {"clock one past the maximum", chip_clock("18446744073709551616"), {}},
        {"clock far past the maximum", chip_clock("99999999999999999999999"), {}},
        {"chip without clock", one_machine("<chip name=\"a\"/>"),
         [](const MAMEDocument& d) { EXPECT_FALSE(first_machine(d).chip->front().clock); }},
    });
}

TEST(ListxmlReader, TextMembers)
{
    // Returns a check that compares the first machine's description with want.
    auto description_is = [](const char* want) {
        return [want](const MAMEDocument& d) { EXPECT_EQ(first_machine(d).description, want); };
    };
    // Plain character data is trimmed of white space at both ends, CDATA is kept as written, and
    // comments vanish without leaving a gap. For "  a <![CDATA[ <b> & ]]> c  " the outer blanks
    // go, leaving "a " + " <b> & " + " c", which is "a  <b> &  c". With the blank CDATA first,
    // only the trailing blank of "x " is dropped, which gives " x".
    run({
        {"white space trimmed, reference replaced",
         one_machine("<description>\n   Pac &amp;  Pal \n\t</description>"),
         description_is("Pac &  Pal")},
        {"empty-element description", one_machine("<description/>"), description_is("")},
        {"start tag followed by end tag", one_machine("<description></description>"),
         description_is("")},
        {"only blanks", one_machine("<description> \n </description>"), description_is("")},
        {"CDATA kept and joined",
         one_machine("<description>  a <![CDATA[ <b> & ]]> c  </description>"),
         description_is("a  <b> &  c")},
        {"blank CDATA at the edge is kept",
         one_machine("<description><![CDATA[ ]]>x </description>"), description_is(" x")},
        {"comment dropped, sides joined",
         one_machine("<description>Pac<!-- x -->Man</description>"), description_is("PacMan")},
        {"character references",
         one_machine("<description>&#65;&#x42;&#x1F600;&lt;&gt;&apos;&quot;</description>"),
         description_is("AB\xf0\x9f\x98\x80<>'\"")},
        {"child element inside a description",
         one_machine("<description>a<b/>c</description>"),
         {}},
        {"two descriptions",
         one_machine("<description>a</description><description>b</description>"),
         {}},
        {"two years", one_machine("<year>1</year><year/>"), {}},
        {"attribute does not fill the description", one_machine("", "name=\"a\" description=\"x\""),
         [](const MAMEDocument& d) { EXPECT_FALSE(first_machine(d).description); }},
        {"description closed by another name", one_machine("<description>a</year>"), {}},
    });
}

TEST(ListxmlReader, References)
{
    // Places text alone inside a description, so that any reference in it must be resolved for the
    // reading to succeed.
    auto bad = [](const char* text) {
        return one_machine(std::string("<description>") + text + "</description>");
    };
    // Predefined entities and character references are replaced, but an entity declared in the
    // document type is not and fails the reading. An undeclared name, a missing semicolon, a bare
    // ampersand, an empty reference, or a reference to NUL, to a surrogate or past U+10FFFF also
    // fails. Attribute values get the same replacement. References are checked even in machine or
    // rom text that is otherwise dropped.
    run({
        {"undeclared entity", bad("&nbsp;"), {}},
        {"entity declared in the document type",
         "<!DOCTYPE mame [<!ENTITY wtv \"WebTV\">]>" +
             one_machine("<description>&wtv;</description>"),
         {}},
        {"entity in a machine attribute", one_machine("", "name=\"&wtv;\""), {}},
        {"no semicolon", bad("&amp x"), {}},
        {"lone ampersand", bad("a & b"), {}},
        {"empty character reference", bad("&#;"), {}},
        {"empty hexadecimal reference", bad("&#x;"), {}},
        {"reference to NUL", bad("&#0;"), {}},
        {"reference to a surrogate", bad("&#xD800;"), {}},
        {"reference past U+10FFFF", bad("&#x110000;"), {}},
        {"reference in an attribute", one_machine("", "name=\"a&#x26;b&amp;c\""),
         [](const MAMEDocument& d) { EXPECT_EQ(first_machine(d).name, "a&b&c"); }},
        {"bad reference in ignored text of a machine",
         one_machine("&bogus;<description>x</description>"),
         {}},
        {"bad reference in ignored text of a record",
         one_machine("<rom name=\"a\">&bogus;</rom>"),
         {}},
    });
}

TEST(ListxmlReader, ReferencesCutAnywhere)
{
    // Pieces may end anywhere inside a reference, several times over, and character references
    // may carry any number of leading zeros: the same document as read whole.
    const struct {
        const char* ref;
        std::optional<std::string> text;  // absent: the reading fails
    } cases[] = {
        {"&#65;", "A"},
        {"&#0000000000000000000000000065;", "A"},
        {"&#x000000000000000041;", "A"},
        {"&#x0000000010FfFf;", "\xF4\x8F\xBF\xBF"},
        {"&amp;", "&"},
        {"&quot;", "\""},
        {"&#0000000000001114112;", std::nullopt},
        {"&#x00000000110000;", std::nullopt},
        {"&#000000000000;", std::nullopt},
        {"&#0000000x41;", std::nullopt},
        {"&#x0000000g;", std::nullopt},
        {"&#X41;", std::nullopt},
        {"&#00000000000000", std::nullopt},
        {"&ampx;", std::nullopt},
    };
    // Decimal 1114112 and hexadecimal 110000 both name the first value past U+10FFFF, so they fail
    // whatever the number of zeros in front. A lowercase x is required, and a digit outside the
    // base, a missing semicolon and a zero value fail too.
    for (const auto& c : cases) {
        // When loose is false, the reference sits inside a description and its replacement must
        // appear between a and b. When loose is true, it sits in text directly inside the machine,
        // which is dropped, but a bad reference there still fails the reading.
        for (const bool loose : {false, true}) {
            const std::string ref = c.ref;
            SCOPED_TRACE(ref +
                         (loose ? " in text directly inside a machine" : " in a description"));
            // The description d in the loose form shows that the machine was still read after the
            // dropped text.
            const std::string text = loose
                ? one_machine("x" + ref + "y<description>d</description>")
                : one_machine("<description>a" + ref + "b</description>");
            const auto whole = read_listxml(text);
            if (!c.text) {
                EXPECT_FALSE(whole.has_value());
            } else {
                ASSERT_TRUE(whole.has_value());
                EXPECT_EQ(first_machine(*whole).description, loose ? "d" : "a" + *c.text + "b");
            }
            // Three pieces, cut at every two places in and around the reference.
            const std::size_t at = text.find(ref);
            // i and j range over every offset from the start of the reference to just past its
            // end, and j is never before i; an equal pair gives an empty middle piece. A reference
            // of n bytes therefore gives (n+1)(n+2)/2 readings, which is 21 for the five bytes of
            // &#65;.
            for (std::size_t i = at; i <= at + ref.size(); ++i) {
                for (std::size_t j = i; j <= at + ref.size(); ++j) {
                    ListxmlReader reader;
                    reader.feed(std::string_view(text).substr(0, i));
                    reader.feed(std::string_view(text).substr(i, j - i));
                    reader.feed(std::string_view(text).substr(j));
                    // ASSERT_EQ stops the test at the first split that differs and reports both
                    // cut offsets relative to the reference.
                    ASSERT_EQ(reader.finish(), whole) << "cut at " << i - at << " and " << j - at;
                }
            }
        }
    }
}

TEST(ListxmlReader, AttributesAndTags)
{
    // Values may be single- or double-quoted, keep their white space, and may hold > or the other
    // quote; blanks may surround =. A repeated attribute name fails on the root, a machine or a
    // record, also past eight attributes. Unknown attributes such as merge are accepted, and an
    // ignored attribute's value is not checked for references. A missing or unquoted value, an
    // unclosed quote, a blank before the tag name and a wrong or extended end tag all fail.
    run({
        {"rom with only name and offset", one_machine("<rom name=\"bootrom.o\" offset=\"0\"/>"),
         [](const MAMEDocument& d) {
             EXPECT_EQ(*first_machine(d).rom,
                       (std::vector<MAMEMachineROMNode>{{"bootrom.o", std::nullopt, std::nullopt,
                                                         std::nullopt, std::nullopt, "0"}}));
         }},
        {"single quotes and white space kept", one_machine("", "name=' a\"b ' sourcefile = \"s\""),
         [](const MAMEDocument& d) {
             EXPECT_EQ(first_machine(d).name, " a\"b ");
             EXPECT_EQ(first_machine(d).sourcefile, "s");
         }},
        {"\">\" inside a value", one_machine("<rom name=\"a>b\"/><dipvalue name='x>y'/>"),
         [](const MAMEDocument& d) { EXPECT_EQ(first_machine(d).rom->front().name, "a>b"); }},
        {"machine attribute twice", one_machine("", "name=\"a\" name=\"b\""), {}},
        {"rom attribute twice", one_machine("<rom name=\"a\" crc=\"1\" crc=\"2\"/>"), {}},
        {"root attribute twice", "<mame build=\"1\" build=\"1\"/>", {}},
        // Past eight attributes the names are compared another way.
        {"rom attribute twice among ten",
         one_machine("<rom name=\"a\" bios=\"b\" size=\"1\" crc=\"c\" sha1=\"s\" region=\"r\" "
                     "offset=\"0\" status=\"good\" optional=\"no\" bios=\"d\"/>"),
         {}},
        {"machine attribute twice among nine",
         one_machine("",
                     "name=\"a\" sourcefile=\"s\" isbios=\"no\" isdevice=\"no\" "
                     "ismechanical=\"no\" runnable=\"yes\" cloneof=\"c\" romof=\"r\" name=\"b\""),
         {}},
        {"ten different attributes",
         one_machine("<rom name=\"a\" bios=\"b\" size=\"1\" crc=\"c\" "
                     "sha1=\"s\" region=\"r\" offset=\"0\" "
                     "status=\"good\" optional=\"no\" merge=\"m\"/>"),
         [](const MAMEDocument& d) { EXPECT_EQ(first_machine(d).rom->front().offset, "0"); }},
        {"attribute without value", one_machine("<rom name/>"), {}},
        {"unquoted value", one_machine("", "name=a"), {}},
        {"unclosed quote", one_machine("", "name=\"a"), {}},
        {"empty tag name", one_machine("< rom/>"), {}},
        {"end tag of another name", one_machine("<rom name=\"a\"></chip>"), {}},
        {"junk in an end tag", one_machine("<rom name=\"a\"></rom x>"), {}},
        {"ignored attribute with junk", one_machine("", "name=\"a\" cloneof=\"&junk; &\""),
         [](const MAMEDocument& d) { EXPECT_EQ(first_machine(d).name, "a"); }},
    });
}

TEST(ListxmlReader, SkippedElements)
{
    // An unknown element is skipped together with its contents, which may include unchecked
    // references, repeated attributes, CDATA, comments and instructions. Its tags must still nest
    // correctly. The children of a rom, even another rom, are skipped as well, and an unknown
    // child of the root is passed over.
    run({
        {"unknown elements with junk inside",
         one_machine("<input players=\"&junk;\"><control type=\"&x;\">&nope; & <![CDATA[x]]>"
                     "<!-- c --><?pi?><deep><deeper a=\"1\" a=\"2\"/></deep></control></input>"
                     "<description>d</description>"),
         [](const MAMEDocument& d) { EXPECT_EQ(first_machine(d).description, "d"); }},
        {"tags inside a skipped element must match",
         one_machine("<input><control></input></control>"),
         {}},
        {"children of a record are skipped",
         one_machine("<rom name=\"a\"><rom name=\"inner\"/><x>y</x></rom>"),
         [](const MAMEDocument& d) { EXPECT_EQ(first_machine(d).rom->size(), 1u); }},
        {"unknown child of the root", list("<header/><machine name=\"a\"/>"),
         [](const MAMEDocument& d) { EXPECT_EQ(d.machine->size(), 1u); }},
    });
}

TEST(ListxmlReader, ListRuns)
{
    // Returns a check that the first machine's roms carry exactly these names, in this order.
    auto roms_are = [](std::vector<std::string> names) {
        return [names](const MAMEDocument& d) {
            std::vector<std::string> got;
            for (const auto& r : *first_machine(d).rom) got.emplace_back(*r.name);
            EXPECT_EQ(got, names);
        };
    };
    // Records of one kind must form a single unbroken run. A rom that follows a device_ref, a
    // skipped element or a description after earlier roms fails, as does a machine after another
    // child of the root. White space, comments and end tags between the records do not break the
    // run.
    run({
        {"roms split by a device_ref",
         one_machine("<rom name=\"a\"/><device_ref name=\"d\"/><rom name=\"b\"/>"),
         {}},
        {"roms split by a skipped element",
         one_machine("<rom name=\"a\"/><disk name=\"d\"/><rom name=\"b\"/>"),
         {}},
        {"roms split by a description",
         one_machine("<rom name=\"a\"/><description>x</description><rom name=\"b\"/>"),
         {}},
        {"roms together before the device_ref",
         one_machine("<rom name=\"a\"/>\n<rom name=\"b\"></rom><!-- c --><rom name=\"c\"/>"
                     "<device_ref name=\"d\"/>"),
         roms_are({"a", "b", "c"})},
        {"machines split by another element",
         list("<machine name=\"a\"/><header/><machine name=\"b\"/>"),
         {}},
    });
}

TEST(ListxmlReader, LooseText)
{
    // Non-blank text or CDATA directly after a rom, chip or machine fails the reading. Text after
    // a description or a skipped element, at the start of the root or of a machine, or inside a
    // rom is dropped.
    run({
        {"text directly after a rom", one_machine("<rom name=\"a\"/>junk"), {}},
        {"text directly after a rom with an end tag",
         one_machine("<rom name=\"a\"></rom> junk\n"),
         {}},
        {"text directly after a machine", list("<machine name=\"a\"/>junk"), {}},
        {"CDATA directly after a chip", one_machine("<chip name=\"a\"/><![CDATA[x]]>"), {}},
        {"text after a description", one_machine("<description>d</description>junk"),
         [](const MAMEDocument& d) { EXPECT_EQ(first_machine(d).description, "d"); }},
        {"text at the start of the root and a machine",
         list("junk &amp; <machine name=\"a\">more<year>1</year></machine>"),
         [](const MAMEDocument& d) { EXPECT_EQ(first_machine(d).year, "1"); }},
        {"text inside a rom", one_machine("<rom name=\"a\">inside</rom>"),
         [](const MAMEDocument& d) { EXPECT_EQ(first_machine(d).rom->size(), 1u); }},
        {"text after a skipped element", one_machine("<display/>junk"),
         [](const MAMEDocument& d) { EXPECT_EQ(first_machine(d).name, "wtv1sony"); }},
    });
}

TEST(ListxmlReader, FailedReaderIgnoresTheRest)
{
    ListxmlReader reader;
    // The end tag does not match the open machine, so the reader fails while this piece is being
    // fed.
    reader.feed("<mame><machine name=\"a\"></chip>");
    // failed() reports the failure as soon as the piece is fed, before finish is called.
    EXPECT_TRUE(reader.failed());
    // This piece would complete a valid document, yet the reader ignores it and finish still
    // reports the failure.
    reader.feed("</machine></mame>");
    EXPECT_FALSE(reader.finish().has_value());
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// A list large enough to fill several blocks of machines and to make the heap grow, read on
// the main thread and on a worker (whose malloc heap is handled differently): the same records.
TEST(ListxmlReader, LargeListGivesTheSameDocumentOnAWorkerThread)
{
    // Builds 3000 machines. Each has a name, a source file, a description, a year, 8 roms with
    // growing sizes and offsets, 12 device_refs, and a chip whose clock is 1000000 plus the
    // machine index.
    std::string body;
    for (int m = 0; m < 3000; ++m) {
        const std::string name = "machine" + std::to_string(m);
        body += "\t<machine name=\"" + name + "\" sourcefile=\"src/" + name + ".cpp\">\n";
        body += "\t\t<description>A description long enough to need its own block " + name +
            "</description>\n\t\t<year>1996</year>\n";
        for (int r = 0; r < 8; ++r) {
            body += "\t\t<rom name=\"" + name + "_rom_" + std::to_string(r) + ".bin\" size=\"" +
                std::to_string(1024 * (r + 1)) + "\" region=\"maincpu\" offset=\"" +
                std::to_string(r * 4) + "\"/>\n";
        }
        for (int d = 0; d < 12; ++d)
            body += "\t\t<device_ref name=\"dev" + std::to_string(d) + "\"/>\n";
        body += "\t\t<chip type=\"cpu\" tag=\"maincpu\" name=\"CPU\" clock=\"" +
            std::to_string(1000000 + m) + "\"/>\n\t</machine>\n";
    }
    const std::string text = list(body);

    // Pieces of 65536 bytes end in the middle of tags throughout this text.
    const auto on_main = read_in_pieces(text, 65536);
    ASSERT_TRUE(on_main.has_value());
    ASSERT_EQ(on_main->machine->size(), 3000u);
    // The last machine is number 2999, so its final rom is rom_7 and its clock is 1000000 + 2999 =
    // 1002999.
    EXPECT_EQ(on_main->machine->back().rom->back().name, "machine2999_rom_7.bin");
    EXPECT_EQ(on_main->machine->back().chip->front().clock, 1002999u);

    std::optional<MAMEDocument> on_worker;
    // The worker writes on_worker by reference, and join returns before the comparison reads it.
    std::thread([&] { on_worker = read_in_pieces(text, 65536); }).join();
    EXPECT_EQ(on_worker, on_main);
}

}  // namespace
}  // namespace vx
