#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/utf8.h"
#include "platform/arena.h"

namespace vx {

inline bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The reference at the start of `text`, which begins with "&": one of the five predefined
// entities or a character reference to an XML character. A length of 0 when it is neither.
struct XmlReference {
    std::size_t length = 0;
    std::uint32_t code_point = 0;
};
XmlReference read_xml_reference(std::string_view text);

// Appends `raw` (character data or an attribute value as written) with its references replaced;
// false at an "&" that does not begin a reference.
bool append_xml_unescaped(std::string& out, std::string_view raw);

// The attributes of a start tag as written, read only when asked for: a tag whose attributes
// are not read is not checked beyond its name.
class XmlAttributes {
public:
    // `seen` keeps the names read so far, within `budget` (`charged` is what it holds for them).
    XmlAttributes(std::string_view text, std::vector<std::string_view>& seen, MemoryBudget& budget,
                  std::size_t& charged)
        : p_(text.data()),
          e_(text.data() + text.size()),
          seen_(&seen),
          budget_(&budget),
          charged_(&charged)
    {}

    // The next attribute: its name and its value as written (references not replaced). False
    // at the end, and at text that is no attribute.
    bool next(std::string_view& name, std::string_view& value);
    // Once next() has returned false: whether all of the text was attributes, no name twice
    // (and the budget had room for their names).
    bool well_formed();

private:
    const char* p_;
    const char* e_;
    std::vector<std::string_view>* seen_;
    MemoryBudget* budget_;
    std::size_t* charged_;
    bool started_ = false;
    bool bad_ = false;
};

// What a handler wants of an element's content.
enum class XmlContent : std::uint8_t {
    refuse,    // the document cannot be used: the scanner fails
    elements,  // child elements, and the pieces of character data that are not only white
               // space: for a handler that needs only to know whether there is text
    text,      // child elements and all character data
    skip,      // nothing: the content is passed over, only its tags matched
};

// Told what an XmlScanner finds, in document order. A handler returning refuse or false fails
// the scanner, which then tells it nothing more.
class XmlHandler {
public:
    // A start tag; `empty` for "<name .../>", which no end_element() follows. For an empty
    // element, what is returned matters only when it is refuse.
    virtual XmlContent start_element(std::string_view name, XmlAttributes attributes,
                                     bool empty) = 0;
    // The end of an element whose content was wanted; its name matched the start tag's.
    virtual bool end_element() = 0;
    // Character data as written, in pieces: references are not replaced, and no piece ends
    // inside one. Comments and processing instructions are left out, and what was on both
    // sides of one may come as two pieces.
    virtual bool text(std::string_view raw) = 0;
    // The characters of a CDATA section, in pieces.
    virtual bool cdata(std::string_view chars) = 0;

protected:
    ~XmlHandler() = default;
};

// Reads one XML document that arrives in pieces (a piece may end anywhere, even inside a tag, a
// reference or a UTF-8 sequence) and tells a handler what it finds while the pieces arrive.
// It checks that the input is valid UTF-8 throughout, also after the root element has ended
// (what follows the root is not read otherwise), that tags are matched, that no character data
// stands outside the root, and that a document type declaration stands only before it; the
// declarations in it are passed over, not used. Attributes and references are checked where
// the handler reads them. Nothing of the input is kept beyond the unfinished tail of the last
// piece. What it holds is taken from a budget before it grows; when the budget refuses, the
// scanner fails.
class XmlScanner {
public:
    // Without a budget, it may hold as much as the system gives.
    explicit XmlScanner(XmlHandler& handler, MemoryBudget* budget = nullptr)
        : handler_(handler), budget_(budget ? *budget : own_budget_)
    {}
    XmlScanner(const XmlScanner&) = delete;
    XmlScanner& operator=(const XmlScanner&) = delete;

    void feed(std::string_view piece);

    // True once the input can no longer be a well-formed document; later pieces are then
    // ignored, and the scanner holds nothing more.
    bool failed() const { return failed_; }

    // Whether the input so far is one whole document: its root element ended, no UTF-8 sequence
    // left open, nothing failed.
    bool complete() const { return !failed_ && done_ && utf8_.complete(); }

    // Bytes held: what is kept of the input for the next piece (the start of an unfinished tag,
    // say), the open elements and their names, and the names of a tag's attributes.
    std::size_t held() const
    {
        return carry_charged_ + open_charged_ + names_charged_ + attributes_charged_;
    }

    // Fails the scanner for a reason of the caller's, and lets go of what it holds.
    void stop();

private:
    // Where the scanner stands between two pieces of input.
    enum class Mode : std::uint8_t { content, tag, comment, pi, cdata, doctype, done };
    // Inside the document type declaration.
    enum class Dt : std::uint8_t {
        main,
        main_quote,
        subset,
        decl,
        decl_quote,
        sub_comment,
        sub_pi
    };
    // What character data means where it stands: before the root, or in an element and what
    // its handler wants of it.
    enum class Where : std::uint8_t { prolog, elements, text, skip };
    struct Open {
        std::uint32_t name_at;  // in open_names_
        Where where;
    };

    void fail() { failed_ = true; }
    bool hold_carry(std::size_t n);
    void let_go();
    void squeeze_reference();
    std::size_t parse(const char* b, const char* e);
    const char* doctype(const char* p, const char* e);
    bool wanted(const char* p, const char* e) const;
    void text(const char* p, const char* e);
    void cdata(const char* p, const char* e);
    void start_tag(const char* s, const char* gt);
    void end_tag(const char* s, const char* gt);
    void open(std::string_view name, Where where);
    void end_root();

    XmlHandler& handler_;
    MemoryBudget own_budget_{MemoryBudget::unlimited};
    MemoryBudget& budget_;
    std::size_t carry_charged_ = 0, open_charged_ = 0, names_charged_ = 0, attributes_charged_ = 0;
    Utf8Validator utf8_;
    std::string carry_;  // the unfinished tail of the input fed so far
    bool failed_ = false;
    bool done_ = false;  // the root element has ended

    Mode mode_ = Mode::content;
    std::size_t tag_scan_ = 0;  // how far the open tag has been searched for its ">"
    char tag_quote_ = 0;        // the quote the search stands in, if any
    std::size_t ref_scan_ = 0;  // how much of a reference cut by the end of a piece was read
    Dt dt_ = Dt::main;
    char dt_quote_ = 0;

    Where where_ = Where::prolog;
    // The open elements, outermost first, and their names end to end.
    std::vector<Open> open_;
    std::string open_names_;
    std::vector<std::string_view> attribute_names_;
};

}  // namespace vx
