#include "config/xml_scanner.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vx {

namespace {

const char* find_char(const char* p, const char* e, char c)
{
    return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(e - p)));
}

// Tags are short: scanning them 16 bytes at a time beats a library call per quoted value.
inline const char* scan_char(const char* p, const char* e, char c)
{
#ifdef __SSE2__
    const __m128i want = _mm_set1_epi8(c);
    for (; e - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, want));
        if (hits) return p + __builtin_ctz(static_cast<unsigned>(hits));
    }
#endif
    for (; p < e; ++p) {
        if (*p == c) return p;
    }
    return nullptr;
}

// The first white space character or `stop` in [p, e), or e: the end of a tag's or an
// attribute's name.
template <char stop>
inline const char* scan_name_end(const char* p, const char* e)
{
#ifdef __SSE2__
    const __m128i sp = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i st = _mm_set1_epi8(stop);
    for (; e - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i any =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, sp), _mm_cmpeq_epi8(v, tab)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))),
                         _mm_cmpeq_epi8(v, st));
        const int hits = _mm_movemask_epi8(any);
        if (hits) return p + __builtin_ctz(static_cast<unsigned>(hits));
    }
#endif
    while (p < e && !is_xml_space(*p) && *p != stop) ++p;
    return p;
}

// The first ">", '"' or "'" in [p, e), or e.
inline const char* scan_tag_stop(const char* p, const char* e)
{
#ifdef __SSE2__
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i dq = _mm_set1_epi8('"');
    const __m128i sq = _mm_set1_epi8('\'');
    for (; e - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, dq)),
                                         _mm_cmpeq_epi8(v, sq));
        const int hits = _mm_movemask_epi8(any);
        if (hits) return p + __builtin_ctz(static_cast<unsigned>(hits));
    }
#endif
    while (p < e && *p != '>' && *p != '"' && *p != '\'') ++p;
    return p;
}

// Finds the ">" that ends a start tag, passing over quoted values; `quote` carries the quote
// the scan stands in from one piece of input to the next. Nullptr when [s, e) ends first.
inline const char* find_tag_end(const char* s, const char* e, char& quote)
{
#ifdef __SSE2__
    // Without apostrophes, which quotes a ">" stands in follows from the parity of the double
    // quotes before it, found for 16 bytes at once.
    if (quote != '\'') {
        const __m128i gt = _mm_set1_epi8('>');
        const __m128i dq = _mm_set1_epi8('"');
        const __m128i sq = _mm_set1_epi8('\'');
        unsigned carry = quote == '"' ? 0xFFFFu : 0u;
        for (; e - s >= 16; s += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, sq))) break;
            unsigned inside = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, dq)));
            inside ^= inside << 1;
            inside ^= inside << 2;
            inside ^= inside << 4;
            inside ^= inside << 8;
            inside = (inside ^ carry) & 0xFFFFu;
            const unsigned ends =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, gt))) & ~inside;
            if (ends) {
                quote = 0;
                return s + __builtin_ctz(ends);
            }
            carry = (inside & 0x8000u) ? 0xFFFFu : 0u;
        }
        quote = carry ? '"' : 0;
    }
#endif
    for (;;) {
        if (quote) {
            const char* close = scan_char(s, e, quote);
            if (!close) return nullptr;
            s = close + 1;
            quote = 0;
        }
        s = scan_tag_stop(s, e);
        if (s == e) return nullptr;
        if (*s == '>') return s;
        quote = *s++;
    }
}

const char* find_last_char(const char* p, const char* e, char c)
{
    while (e > p) {
        if (*--e == c) return e;
    }
    return nullptr;
}

const char* find_text(const char* p, const char* e, std::string_view needle)
{
    while (e - p >= static_cast<std::ptrdiff_t>(needle.size())) {
        p = find_char(p, e - needle.size() + 1, needle[0]);
        if (!p) return nullptr;
        if (std::memcmp(p, needle.data(), needle.size()) == 0) return p;
        ++p;
    }
    return nullptr;
}

// Passes over a comment or an instruction up to its `close`: just after it, or nullptr when
// [p, e) ends first, with p moved to where the next piece must be read from (a `close` cut by e
// is then seen whole).
const char* pass_over(const char*& p, const char* e, std::string_view close)
{
    const char* end = find_text(p, e, close);
    if (end) return end + close.size();
    p = std::max(p, e - (close.size() - 1));
    return nullptr;
}

// 1 when [p, e) starts with `lit`, 0 when it cannot, -1 when more bytes are needed to tell.
int starts_with(const char* p, const char* e, std::string_view lit)
{
    const std::size_t have = static_cast<std::size_t>(e - p);
    const std::size_t n = std::min(have, lit.size());
    if (std::memcmp(p, lit.data(), n) != 0) return 0;
    return have >= lit.size() ? 1 : -1;
}

bool is_xml_char(std::uint32_t v)
{
    return v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) ||
        (v >= 0xE000 && v <= 0xFFFD) || (v >= 0x10000 && v <= 0x10FFFF);
}

enum class RefStatus { ok, incomplete, bad };

struct Ref {
    RefStatus status;
    std::size_t length = 0;
    std::uint32_t code_point = 0;
};

// A reference starting at the "&" at p. "incomplete" when [p, e) ends while the reference could
// still turn out valid.
Ref decode_ref(const char* p, const char* e)
{
    const char* q = p + 1;
    if (q == e) return {RefStatus::incomplete};
    if (*q == '#') {
        ++q;
        if (q == e) return {RefStatus::incomplete};
        const bool hex = *q == 'x';
        if (hex) ++q;
        std::uint32_t v = 0;
        // Leading zeros add nothing, however many there are.
        const char* const zeros = q;
        while (q < e && *q == '0') ++q;
        bool digits = q > zeros;
        bool too_big = false;
        for (; q < e; ++q) {
            const char c = *q;
            std::uint32_t d;
            if (c >= '0' && c <= '9')
                d = static_cast<std::uint32_t>(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                d = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                d = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                break;
            digits = true;
            if (!too_big) {
                v = v * (hex ? 16 : 10) + d;
                if (v > 0x10FFFF) too_big = true;
            }
        }
        if (q == e) return {RefStatus::incomplete};
        if (*q != ';' || !digits || too_big || !is_xml_char(v)) return {RefStatus::bad};
        return {RefStatus::ok, static_cast<std::size_t>(q + 1 - p), v};
    }
    static constexpr struct {
        std::string_view name;
        char ch;
    } predefined[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    const char* s = q;
    while (q < e && *q != ';' && q - s < 4) ++q;
    if (q == e) {
        const std::string_view partial(s, static_cast<std::size_t>(q - s));
        for (const auto& entity : predefined) {
            if (entity.name.substr(0, partial.size()) == partial) return {RefStatus::incomplete};
        }
        return {RefStatus::bad};
    }
    if (*q != ';') return {RefStatus::bad};
    const std::string_view name(s, static_cast<std::size_t>(q - s));
    for (const auto& entity : predefined) {
        if (entity.name == name) {
            return {RefStatus::ok, static_cast<std::size_t>(q + 1 - p),
                    static_cast<std::uint32_t>(entity.ch)};
        }
    }
    return {RefStatus::bad};
}

// Whether the reference at p, of which an earlier look found the first `scanned` bytes
// unfinished, is still unfinished in [p, e). Looks only at the bytes after those, so a long run
// of leading zeros cut into many pieces is not read again for each of them; what it finally is
// is left to decode_ref.
bool still_unfinished(const char* p, const char* e, std::size_t scanned)
{
    if (scanned < 3 || p[1] != '#') return decode_ref(p, e).status == RefStatus::incomplete;
    // "&#", an optional "x", and then only digits so far.
    const bool hex = p[2] == 'x';
    const char* q = p + scanned;
    while (q < e &&
           ((*q >= '0' && *q <= '9') ||
            (hex && ((*q >= 'a' && *q <= 'f') || (*q >= 'A' && *q <= 'F'))))) {
        ++q;
    }
    return q == e;
}

}  // namespace

XmlReference read_xml_reference(std::string_view text)
{
    const Ref ref = decode_ref(text.data(), text.data() + text.size());
    if (ref.status != RefStatus::ok) return {};
    return {ref.length, ref.code_point};
}

bool append_xml_unescaped(std::string& out, std::string_view raw)
{
    const char* p = raw.data();
    const char* const e = p + raw.size();
    while (p < e) {
        const char* amp = find_char(p, e, '&');
        if (!amp) {
            out.append(p, static_cast<std::size_t>(e - p));
            break;
        }
        out.append(p, static_cast<std::size_t>(amp - p));
        const Ref ref = decode_ref(amp, e);
        if (ref.status != RefStatus::ok) return false;
        append_utf8(out, ref.code_point);
        p = amp + ref.length;
    }
    return true;
}

bool XmlAttributes::next(std::string_view& name, std::string_view& value)
{
    if (!started_) {
        started_ = true;
        seen_->clear();
    }
    if (bad_) return false;
    const char* p = p_;
    const char* const e = e_;
    while (p < e && is_xml_space(*p)) ++p;
    p_ = p;
    if (p == e) return false;
    bad_ = true;
    const char* name_start = p;
    p = scan_name_end<'='>(p, e);
    if (p == name_start) return false;
    name = std::string_view(name_start, static_cast<std::size_t>(p - name_start));
    while (p < e && is_xml_space(*p)) ++p;
    if (p == e || *p != '=') return false;
    ++p;
    while (p < e && is_xml_space(*p)) ++p;
    if (p == e || (*p != '"' && *p != '\'')) return false;
    const char quote = *p++;
    const char* close = scan_char(p, e, quote);
    if (!close || !budget_->reserve(*seen_, seen_->size() + 1, *charged_)) return false;
    value = std::string_view(p, static_cast<std::size_t>(close - p));
    p_ = close + 1;
    bad_ = false;
    seen_->push_back(name);
    return true;
}

bool XmlAttributes::well_formed()
{
    if (bad_ || p_ != e_) return false;
    std::vector<std::string_view>& names = *seen_;
    if (names.size() <= 8) {
        for (std::size_t i = 1; i < names.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (names[i] == names[j]) return false;
            }
        }
        return true;
    }
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) == names.end();
}

// A character reference cut by the end of the input so far keeps one of its leading zeros:
// the others mean nothing, and a long run of them would grow the carry piece by piece.
void XmlScanner::squeeze_reference()
{
    if (!ref_scan_ || carry_.size() < 3 || carry_[1] != '#') return;
    const std::size_t digits = carry_[2] == 'x' ? 3 : 2;
    std::size_t end = digits;
    while (end < carry_.size() && carry_[end] == '0') ++end;
    if (end - digits < 2) return;
    carry_.erase(digits + 1, end - digits - 1);
    ref_scan_ = carry_.size();
}

// Room in the carry for `n` bytes, or the scanner fails.
bool XmlScanner::hold_carry(std::size_t n)
{
    if (budget_.reserve(carry_, n, carry_charged_)) return true;
    fail();
    return false;
}

// Gives back what the scanner holds.
void XmlScanner::let_go()
{
    budget_.release(carry_, carry_charged_);
    budget_.release(open_, open_charged_);
    budget_.release(open_names_, names_charged_);
    budget_.release(attribute_names_, attributes_charged_);
}

void XmlScanner::stop()
{
    fail();
    let_go();
}

void XmlScanner::feed(std::string_view piece)
{
    if (failed_) return;
    utf8_.feed(piece.data(), piece.size());
    if (!utf8_.ok()) {
        stop();
        return;
    }
    if (mode_ == Mode::done) return;
    const char* const data = piece.data();
    const std::size_t size = piece.size();
    std::size_t at = 0;
    // Finish the token left over from the last piece with as little of this one as it needs,
    // then read the rest of this piece where it lies.
    while (!carry_.empty() && at < size && !failed_) {
        const std::size_t old = carry_.size();
        const std::size_t more = std::min(size - at, std::max<std::size_t>(old, 4096));
        if (!hold_carry(old + more)) break;
        carry_.append(data + at, more);
        at += more;
        const std::size_t used = parse(carry_.data(), carry_.data() + carry_.size());
        if (used >= old) {
            // Read on from the piece; a carry that grew for a long tag is not kept.
            at -= carry_.size() - used;
            budget_.release(carry_, carry_charged_);
        } else {
            carry_.erase(0, used);
            squeeze_reference();
        }
    }
    if (carry_.empty() && at < size && !failed_) {
        const std::size_t used = parse(data + at, data + size);
        const std::size_t rest = size - at - used;
        if (!failed_ && hold_carry(rest)) {
            carry_.assign(data + at + used, rest);
            squeeze_reference();
        }
    }
    if (failed_) {
        // The rest of the input may still be fed; hold nothing of it.
        stop();
    } else if (mode_ == Mode::done) {
        let_go();
    }
}

// Consumes as much of [b, e) as can be read now; returns how much. What is left begins an
// unfinished token and is offered again with more input behind it.
std::size_t XmlScanner::parse(const char* const b, const char* const e)
{
    const char* p = b;
    while (!failed_) {
        switch (mode_) {
        case Mode::done:
            return static_cast<std::size_t>(e - b);

        case Mode::content: {
            if (ref_scan_) {
                // The last piece ended inside a reference that p stands at.
                if (still_unfinished(p, e, ref_scan_)) {
                    ref_scan_ = static_cast<std::size_t>(e - p);
                    return static_cast<std::size_t>(p - b);
                }
                ref_scan_ = 0;
            }
            for (;;) {
                // Between tags stands a line break and indentation, seldom more.
                const char* ws_end = p;
                while (ws_end < e && is_xml_space(*ws_end)) ++ws_end;
                const char* lt;
                if (ws_end < e && *ws_end == '<' && where_ != Where::text) {
                    p = ws_end;  // blank character data matters only where all of it is wanted
                    lt = p;
                } else {
                    lt = find_char(ws_end, e, '<');
                }
                if (!lt) {
                    const char* stop = e;
                    if (where_ == Where::elements || where_ == Where::text) {
                        // Keep a reference cut by the end of the piece for the next round.
                        const char* amp = find_last_char(p, e, '&');
                        if (amp && decode_ref(amp, e).status == RefStatus::incomplete) {
                            stop = amp;
                            ref_scan_ = static_cast<std::size_t>(e - amp);
                        }
                    }
                    text(p, stop);
                    return static_cast<std::size_t>(stop - b);
                }
                if (lt > p) {
                    text(p, lt);
                    if (failed_) break;
                }
                p = lt;
                if (e - p < 2) return static_cast<std::size_t>(p - b);
                const char c = p[1];
                if (c == '!') {
                    int m = starts_with(p, e, "<!--");
                    if (m < 0) return static_cast<std::size_t>(p - b);
                    if (m > 0) {
                        p += 4;
                        mode_ = Mode::comment;
                        break;
                    }
                    m = starts_with(p, e, "<![CDATA[");
                    if (m < 0) return static_cast<std::size_t>(p - b);
                    if (m > 0) {
                        if (where_ == Where::prolog) {
                            fail();
                            break;
                        }
                        p += 9;
                        mode_ = Mode::cdata;
                        break;
                    }
                    m = starts_with(p, e, "<!DOCTYPE");
                    if (m < 0) return static_cast<std::size_t>(p - b);
                    if (m > 0 && where_ == Where::prolog) {
                        p += 9;
                        mode_ = Mode::doctype;
                        dt_ = Dt::main;
                        break;
                    }
                    fail();
                    break;
                }
                if (c == '?') {
                    p += 2;
                    mode_ = Mode::pi;
                    break;
                }
                // Read the tag here when it ends in [p, e): going round the mode switch for
                // each of millions of tags costs more than reading most of them.
                char quote = 0;
                const char* gt =
                    c == '/' ? scan_char(p + 1, e, '>') : find_tag_end(p + 1, e, quote);
                if (!gt) {
                    mode_ = Mode::tag;
                    tag_scan_ = static_cast<std::size_t>(e - p);
                    tag_quote_ = quote;
                    return static_cast<std::size_t>(p - b);
                }
                if (c == '/')
                    end_tag(p + 2, gt);
                else
                    start_tag(p + 1, gt);
                p = gt + 1;
                if (failed_ || mode_ != Mode::content) break;
            }
            break;
        }

        case Mode::tag: {
            const char* s = p + tag_scan_;
            const char* gt = nullptr;
            if (p[1] == '/') {
                gt = scan_char(s, e, '>');
            } else {
                // A ">" inside a quoted attribute value does not end the tag.
                gt = find_tag_end(s, e, tag_quote_);
            }
            if (!gt) {
                tag_scan_ = static_cast<std::size_t>(e - p);
                return static_cast<std::size_t>(p - b);
            }
            mode_ = Mode::content;
            if (p[1] == '/')
                end_tag(p + 2, gt);
            else
                start_tag(p + 1, gt);
            p = gt + 1;
            break;
        }

        case Mode::comment:
        case Mode::pi: {
            const char* end = pass_over(p, e, mode_ == Mode::comment ? "-->" : "?>");
            if (!end) return static_cast<std::size_t>(p - b);
            p = end;
            mode_ = Mode::content;
            break;
        }

        case Mode::cdata: {
            const char* end = find_text(p, e, "]]>");
            const char* stop = end ? end : std::max(p, e - 2);
            cdata(p, stop);
            if (!end) return static_cast<std::size_t>(stop - b);
            p = end + 3;
            mode_ = Mode::content;
            break;
        }

        case Mode::doctype:
            p = doctype(p, e);
            if (mode_ == Mode::doctype) return static_cast<std::size_t>(p - b);
            break;
        }
    }
    return static_cast<std::size_t>(e - b);
}

// Passes over the document type declaration; its declarations are not used. Returns where it
// stopped: at e, or before a "<" whose meaning needs more bytes, or after the final ">".
const char* XmlScanner::doctype(const char* p, const char* e)
{
    while (p < e) {
        switch (dt_) {
        case Dt::main:
            if (*p == '>') {
                mode_ = Mode::content;
                return p + 1;
            }
            if (*p == '"' || *p == '\'') {
                dt_quote_ = *p;
                dt_ = Dt::main_quote;
            } else if (*p == '[') {
                dt_ = Dt::subset;
            }
            ++p;
            break;
        case Dt::main_quote:
        case Dt::decl_quote: {
            const char* close = find_char(p, e, dt_quote_);
            if (!close) return e;
            p = close + 1;
            dt_ = dt_ == Dt::main_quote ? Dt::main : Dt::decl;
            break;
        }
        case Dt::subset:
            if (*p == ']') {
                dt_ = Dt::main;
                ++p;
            } else if (*p == '<') {
                int m = starts_with(p, e, "<!--");
                if (m < 0) return p;
                if (m > 0) {
                    dt_ = Dt::sub_comment;
                    p += 4;
                    break;
                }
                m = starts_with(p, e, "<?");
                if (m < 0) return p;
                if (m > 0) {
                    dt_ = Dt::sub_pi;
                    p += 2;
                    break;
                }
                dt_ = Dt::decl;
                ++p;
            } else {
                ++p;
            }
            break;
        case Dt::decl:
            if (*p == '>') {
                dt_ = Dt::subset;
            } else if (*p == '"' || *p == '\'') {
                dt_quote_ = *p;
                dt_ = Dt::decl_quote;
            }
            ++p;
            break;
        case Dt::sub_comment:
        case Dt::sub_pi: {
            const char* end = pass_over(p, e, dt_ == Dt::sub_comment ? "-->" : "?>");
            if (!end) return p;
            p = end;
            dt_ = Dt::subset;
            break;
        }
        }
    }
    return p;
}

// Whether character data [p, e) goes to the handler where it stands.
bool XmlScanner::wanted(const char* p, const char* e) const
{
    switch (where_) {
    case Where::elements:
        while (p < e && is_xml_space(*p)) ++p;
        return p < e;
    case Where::text:
        return p < e;
    default:
        return false;
    }
}

// Character data between tags; references are never cut here.
void XmlScanner::text(const char* p, const char* e)
{
    if (where_ == Where::prolog) {
        for (; p < e; ++p) {
            if (!is_xml_space(*p)) {
                fail();
                return;
            }
        }
        return;
    }
    if (wanted(p, e) && !handler_.text(std::string_view(p, static_cast<std::size_t>(e - p)))) {
        fail();
    }
}

void XmlScanner::cdata(const char* p, const char* e)
{
    if (wanted(p, e) && !handler_.cdata(std::string_view(p, static_cast<std::size_t>(e - p)))) {
        fail();
    }
}

void XmlScanner::open(std::string_view name, Where where)
{
    if (!budget_.reserve(open_, open_.size() + 1, open_charged_) ||
        !budget_.reserve(open_names_, open_names_.size() + name.size(), names_charged_)) {
        fail();
        return;
    }
    open_.push_back(Open{static_cast<std::uint32_t>(open_names_.size()), where});
    open_names_.append(name);
    where_ = where;
}

void XmlScanner::end_root()
{
    done_ = true;
    mode_ = Mode::done;
}

// s is just after "<", gt at the closing ">".
void XmlScanner::start_tag(const char* s, const char* gt)
{
    const bool empty = gt > s && gt[-1] == '/';
    const char* body_end = empty ? gt - 1 : gt;
    if (where_ == Where::skip && empty) {
        // Most of a machine list: nothing to read, only a name to be there.
        if (s == body_end || is_xml_space(*s) || *s == '/') fail();
        return;
    }
    const char* const n = scan_name_end<'/'>(s, body_end);
    if (n == s) {
        fail();
        return;
    }
    const std::string_view name(s, static_cast<std::size_t>(n - s));
    if (where_ == Where::skip) {
        open(name, Where::skip);
        return;
    }
    const XmlContent content = handler_.start_element(
        name,
        XmlAttributes(std::string_view(n, static_cast<std::size_t>(body_end - n)), attribute_names_,
                      budget_, attributes_charged_),
        empty);
    // The budget may have refused the names of its attributes, whatever the handler made of
    // that.
    if (content == XmlContent::refuse || budget_.refused()) {
        fail();
        return;
    }
    if (empty) {
        if (open_.empty()) end_root();
        return;
    }
    open(name,
         content == XmlContent::text       ? Where::text
             : content == XmlContent::skip ? Where::skip
                                           : Where::elements);
}

// s is just after "</", gt at the closing ">".
void XmlScanner::end_tag(const char* s, const char* gt)
{
    const char* n = s;
    while (n < gt && !is_xml_space(*n)) ++n;
    for (const char* c = n; c < gt; ++c) {
        if (!is_xml_space(*c)) {
            fail();
            return;
        }
    }
    const std::string_view name(s, static_cast<std::size_t>(n - s));
    if (name.empty() || open_.empty()) {
        fail();
        return;
    }
    const Open closed = open_.back();
    if (std::string_view(open_names_).substr(closed.name_at) != name) {
        fail();
        return;
    }
    open_names_.resize(closed.name_at);
    open_.pop_back();
    where_ = open_.empty() ? Where::prolog : open_.back().where;
    if (closed.where != Where::skip && !handler_.end_element()) {
        fail();
        return;
    }
    if (open_.empty()) end_root();
}

}  // namespace vx
