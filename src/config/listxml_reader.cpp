#include "config/listxml_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "config/utf8.h"
#include "platform/heap_advice.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vx {

namespace {

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* find_char(const char* p, const char* e, char c) {
    return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(e - p)));
}

// Tags are short: scanning them 16 bytes at a time beats a library call per quoted value.
inline const char* scan_char(const char* p, const char* e, char c) {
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
inline const char* scan_name_end(const char* p, const char* e) {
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
    while (p < e && !is_ws(*p) && *p != stop) ++p;
    return p;
}

// The first ">", '"' or "'" in [p, e), or e.
inline const char* scan_tag_stop(const char* p, const char* e) {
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
// the scan stands in from one piece of output to the next. Nullptr when [s, e) ends first.
inline const char* find_tag_end(const char* s, const char* e, char& quote) {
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

const char* find_last_char(const char* p, const char* e, char c) {
    while (e > p) {
        if (*--e == c) return e;
    }
    return nullptr;
}

const char* find_text(const char* p, const char* e, std::string_view needle) {
    while (e - p >= static_cast<std::ptrdiff_t>(needle.size())) {
        p = find_char(p, e - needle.size() + 1, needle[0]);
        if (!p) return nullptr;
        if (std::memcmp(p, needle.data(), needle.size()) == 0) return p;
        ++p;
    }
    return nullptr;
}

// 1 when [p, e) starts with `lit`, 0 when it cannot, -1 when more bytes are needed to tell.
int starts_with(const char* p, const char* e, std::string_view lit) {
    const std::size_t have = static_cast<std::size_t>(e - p);
    const std::size_t n = std::min(have, lit.size());
    if (std::memcmp(p, lit.data(), n) != 0) return 0;
    return have >= lit.size() ? 1 : -1;
}

bool is_xml_char(std::uint32_t v) {
    return v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) ||
           (v >= 0xE000 && v <= 0xFFFD) || (v >= 0x10000 && v <= 0x10FFFF);
}

enum class RefStatus { ok, incomplete, bad };

struct Ref {
    RefStatus status;
    std::size_t length = 0;
    std::uint32_t code_point = 0;
};

// A reference starting at the "&" at p: one of the five predefined entities or a character
// reference. "incomplete" when [p, e) ends while the reference could still turn out valid.
Ref decode_ref(const char* p, const char* e) {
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
            if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
            else if (hex && c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
            else break;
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
bool still_unfinished(const char* p, const char* e, std::size_t scanned) {
    if (scanned < 3 || p[1] != '#') return decode_ref(p, e).status == RefStatus::incomplete;
    // "&#", an optional "x", and then only digits so far.
    const bool hex = p[2] == 'x';
    const char* q = p + scanned;
    while (q < e && ((*q >= '0' && *q <= '9') ||
                     (hex && ((*q >= 'a' && *q <= 'f') || (*q >= 'A' && *q <= 'F'))))) {
        ++q;
    }
    return q == e;
}

// Appends `raw` to `out` with its references replaced; false on a bad reference.
bool unescape_append(std::string& out, std::string_view raw) {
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

bool set_text(OptionalText& member, std::string_view raw) {
    if (!find_char(raw.data(), raw.data() + raw.size(), '&')) {
        member.assign(raw);
        return true;
    }
    std::string text;
    if (!unescape_append(text, raw)) return false;
    member.assign(text);
    return true;
}

// An optional "+" and one or more decimal digits whose value fits `max`; nothing else.
template <typename T>
bool set_number(std::optional<T>& member, std::string_view raw) {
    constexpr std::uint64_t max = std::numeric_limits<T>::max();
    std::size_t i = 0;
    if (i < raw.size() && raw[i] == '+') ++i;
    if (i == raw.size()) return false;
    std::uint64_t v = 0;
    for (; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c < '0' || c > '9') return false;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    member = static_cast<T>(v);
    return true;
}

// Child elements that some record reads; everything else is `other` and is skipped.
enum Kind : std::uint8_t {
    k_none,
    k_other,
    k_machine,
    k_description,
    k_year,
    k_manufacturer,
    k_biosset,
    k_rom,
    k_device_ref,
    k_chip,
};

Kind machine_child_kind(std::string_view name) {
    switch (name.size()) {
    case 3: return name == "rom" ? k_rom : k_other;
    case 4: return name == "chip" ? k_chip : name == "year" ? k_year : k_other;
    case 7: return name == "biosset" ? k_biosset : k_other;
    case 10: return name == "device_ref" ? k_device_ref : k_other;
    case 11: return name == "description" ? k_description : k_other;
    case 12: return name == "manufacturer" ? k_manufacturer : k_other;
    default: return k_other;
    }
}

std::string_view kind_name(Kind kind) {
    switch (kind) {
    case k_machine: return "machine";
    case k_description: return "description";
    case k_year: return "year";
    case k_manufacturer: return "manufacturer";
    case k_biosset: return "biosset";
    case k_rom: return "rom";
    case k_device_ref: return "device_ref";
    case k_chip: return "chip";
    default: return {};
    }
}

// Moves a machine's finished list out of its scratch vector into a list of exact size: a full
// machine list holds a million records, and grown vectors would carry their slack.
template <typename T>
void take_list(std::optional<std::vector<T>>& list, std::vector<T>& scratch,
               HeapAdvisor& advisor) {
    if (scratch.empty()) return;
    list.emplace(std::make_move_iterator(scratch.begin()), std::make_move_iterator(scratch.end()));
    scratch.clear();
    if (list->size() * sizeof(T) < HeapAdvisor::small_block) advisor.note(list->data());
}

}  // namespace

struct ListxmlReader::Impl {
    // Where the scanner stands between two pieces of output.
    enum class Mode { content, tag, comment, pi, cdata, doctype, done };
    // What the element being read is.
    enum class Ctx { prolog, root, machine, record, text, skip };
    // Inside the document type declaration.
    enum class Dt { main, main_quote, subset, decl, decl_quote, sub_comment, sub_pi };

    HeapAdvisor advisor;
    Utf8Validator utf8;
    std::string carry;  // the unfinished tail of the output fed so far
    bool failed = false;
    bool root_done = false;

    Mode mode = Mode::content;
    std::size_t tag_scan = 0;  // how far the open tag has been searched for its ">"
    char tag_quote = 0;        // the quote the search stands in, if any
    std::size_t ref_scan = 0;  // how much of a reference cut by the end of a piece was read
    Dt dt = Dt::main;
    char dt_quote = 0;

    Ctx ctx = Ctx::prolog;
    std::string root_name;
    MAMEDocument doc;
    // The machines read so far, in blocks small enough for malloc's heap, which the advisor
    // covers: a vector grown by doubling would move them often, into mappings of their own.
    static constexpr std::size_t machine_block = 256;
    std::vector<std::vector<MAMEMachineNode>> machine_blocks;
    std::size_t machine_count = 0;
    MAMEMachineNode machine;
    Kind root_last = k_none;
    bool root_after_list = false;
    Kind machine_last = k_none;
    bool machine_after_list = false;
    Kind record_kind = k_none;
    // The lists of the machine being read, reused from machine to machine.
    std::vector<MAMEMachineBIOSSetNode> biossets;
    std::vector<MAMEMachineROMNode> roms;
    std::vector<MAMEMachineDeviceNode> device_refs;
    std::vector<MAMEMachineChipNode> chips;

    // The text element being read: literal white space at either end is dropped, characters
    // from CDATA sections and references are kept.
    Kind text_kind = k_none;
    std::string text_value;
    std::size_t text_keep = 0;
    bool text_started = false;

    // Names of the open skipped elements, so their end tags can be matched.
    Ctx skip_parent = Ctx::root;
    std::string skip_names;
    std::vector<std::uint32_t> skip_starts;

    std::vector<std::string_view> attr_names;

    // Only marks the failure: the scanner may still stand in `carry`. feed() frees the rest.
    void fail() { failed = true; }

    // A character reference cut by the end of the output so far keeps one of its leading
    // zeros: the others mean nothing, and a long run of them would grow the carry piece by piece.
    void squeeze_reference() {
        if (!ref_scan || carry.size() < 3 || carry[1] != '#') return;
        const std::size_t digits = carry[2] == 'x' ? 3 : 2;
        std::size_t end = digits;
        while (end < carry.size() && carry[end] == '0') ++end;
        if (end - digits < 2) return;
        carry.erase(digits + 1, end - digits - 1);
        ref_scan = carry.size();
    }

    void feed(std::string_view piece) {
        if (failed) return;
        utf8.feed(piece.data(), piece.size());
        if (!utf8.ok()) {
            fail();
            return;
        }
        if (mode == Mode::done) return;
        const char* const data = piece.data();
        const std::size_t size = piece.size();
        std::size_t at = 0;
        // Finish the token left over from the last piece with as little of this one as it
        // needs, then read the rest of this piece where it lies.
        while (!carry.empty() && at < size && !failed) {
            const std::size_t old = carry.size();
            const std::size_t more = std::min(size - at, std::max<std::size_t>(old, 4096));
            carry.append(data + at, more);
            at += more;
            const std::size_t used = parse(carry.data(), carry.data() + carry.size());
            if (used >= old) {
                at -= carry.size() - used;
                carry.clear();
            } else {
                carry.erase(0, used);
                squeeze_reference();
            }
        }
        if (carry.empty() && at < size && !failed) {
            const std::size_t used = parse(data + at, data + size);
            carry.assign(data + at + used, size - at - used);
            squeeze_reference();
        }
        if (failed) {
            // The rest of the output is still drained; hold nothing of it.
            carry = std::string();
            machine_blocks = {};
            machine_count = 0;
            machine = MAMEMachineNode();
            biossets = {};
            roms = {};
            device_refs = {};
            chips = {};
        } else if (mode == Mode::done) {
            carry = std::string();
        }
    }

    std::optional<MAMEDocument> finish() {
        if (failed || !root_done || !utf8.complete()) return std::nullopt;
        if (machine_count) {
            auto& list = doc.machine.emplace();
            list.reserve(machine_count);
            HeapAdvisor::advise_block(list.data(), machine_count * sizeof(MAMEMachineNode));
            for (auto& block : machine_blocks) {
                std::move(block.begin(), block.end(), std::back_inserter(list));
                block = {};
            }
            machine_blocks = {};
        }
        return std::move(doc);
    }

    // Consumes as much of [b, e) as can be read now; returns how much. What is left begins an
    // unfinished token and is offered again with more output behind it.
    std::size_t parse(const char* const b, const char* const e) {
        const char* p = b;
        while (!failed) {
            switch (mode) {
            case Mode::done:
                return static_cast<std::size_t>(e - b);

            case Mode::content: {
                if (ref_scan) {
                    // The last piece ended inside a reference that p stands at.
                    if (still_unfinished(p, e, ref_scan)) {
                        ref_scan = static_cast<std::size_t>(e - p);
                        return static_cast<std::size_t>(p - b);
                    }
                    ref_scan = 0;
                }
                for (;;) {
                    // Between MAME's tags stands a line break and indentation, seldom more.
                    const char* ws_end = p;
                    while (ws_end < e && is_ws(*ws_end)) ++ws_end;
                    const char* lt;
                    if (ws_end < e && *ws_end == '<' && ctx != Ctx::text) {
                        p = ws_end;  // blank text matters only inside a text element
                        lt = p;
                    } else {
                        lt = find_char(ws_end, e, '<');
                    }
                    if (!lt) {
                        const char* stop = e;
                        if (ctx != Ctx::prolog && ctx != Ctx::skip) {
                            // Keep a reference cut by the end of the piece for the next round.
                            const char* amp = find_last_char(p, e, '&');
                            if (amp && decode_ref(amp, e).status == RefStatus::incomplete) {
                                stop = amp;
                                ref_scan = static_cast<std::size_t>(e - amp);
                            }
                        }
                        text(p, stop);
                        return static_cast<std::size_t>(stop - b);
                    }
                    if (lt > p) {
                        text(p, lt);
                        if (failed) break;
                    }
                    p = lt;
                    if (e - p < 2) return static_cast<std::size_t>(p - b);
                    const char c = p[1];
                    if (c == '!') {
                        int m = starts_with(p, e, "<!--");
                        if (m < 0) return static_cast<std::size_t>(p - b);
                        if (m > 0) {
                            p += 4;
                            mode = Mode::comment;
                            break;
                        }
                        m = starts_with(p, e, "<![CDATA[");
                        if (m < 0) return static_cast<std::size_t>(p - b);
                        if (m > 0) {
                            if (ctx == Ctx::prolog) {
                                fail();
                                break;
                            }
                            p += 9;
                            mode = Mode::cdata;
                            break;
                        }
                        m = starts_with(p, e, "<!DOCTYPE");
                        if (m < 0) return static_cast<std::size_t>(p - b);
                        if (m > 0 && ctx == Ctx::prolog) {
                            p += 9;
                            mode = Mode::doctype;
                            dt = Dt::main;
                            break;
                        }
                        fail();
                        break;
                    }
                    if (c == '?') {
                        p += 2;
                        mode = Mode::pi;
                        break;
                    }
                    // Read the tag here when it ends in [p, e): going round the mode switch for
                    // each of millions of tags costs more than reading most of them.
                    char quote = 0;
                    const char* gt =
                        c == '/' ? scan_char(p + 1, e, '>') : find_tag_end(p + 1, e, quote);
                    if (!gt) {
                        mode = Mode::tag;
                        tag_scan = static_cast<std::size_t>(e - p);
                        tag_quote = quote;
                        return static_cast<std::size_t>(p - b);
                    }
                    if (c == '/') end_tag(p + 2, gt);
                    else start_tag(p + 1, gt);
                    p = gt + 1;
                    if (failed || mode != Mode::content) break;
                }
                break;
            }

            case Mode::tag: {
                const char* s = p + tag_scan;
                const char* gt = nullptr;
                if (p[1] == '/') {
                    gt = scan_char(s, e, '>');
                } else {
                    // A ">" inside a quoted attribute value does not end the tag.
                    gt = find_tag_end(s, e, tag_quote);
                }
                if (!gt) {
                    tag_scan = static_cast<std::size_t>(e - p);
                    return static_cast<std::size_t>(p - b);
                }
                mode = Mode::content;
                if (p[1] == '/') end_tag(p + 2, gt);
                else start_tag(p + 1, gt);
                p = gt + 1;
                break;
            }

            case Mode::comment: {
                const char* end = find_text(p, e, "-->");
                if (!end) return static_cast<std::size_t>(std::max(p, e - 2) - b);
                p = end + 3;
                mode = Mode::content;
                break;
            }

            case Mode::pi: {
                const char* end = find_text(p, e, "?>");
                if (!end) return static_cast<std::size_t>(std::max(p, e - 1) - b);
                p = end + 2;
                mode = Mode::content;
                break;
            }

            case Mode::cdata: {
                const char* end = find_text(p, e, "]]>");
                const char* stop = end ? end : std::max(p, e - 2);
                cdata(p, stop);
                if (!end) return static_cast<std::size_t>(stop - b);
                p = end + 3;
                mode = Mode::content;
                break;
            }

            case Mode::doctype:
                p = doctype(p, e);
                if (mode == Mode::doctype) return static_cast<std::size_t>(p - b);
                break;
            }
        }
        return static_cast<std::size_t>(e - b);
    }

    // Passes over the document type declaration; its declarations are not used. Returns where
    // it stopped: at e, or before a "<" whose meaning needs more bytes, or after the final ">".
    const char* doctype(const char* p, const char* e) {
        while (p < e) {
            switch (dt) {
            case Dt::main:
                if (*p == '>') {
                    mode = Mode::content;
                    return p + 1;
                }
                if (*p == '"' || *p == '\'') {
                    dt_quote = *p;
                    dt = Dt::main_quote;
                } else if (*p == '[') {
                    dt = Dt::subset;
                }
                ++p;
                break;
            case Dt::main_quote:
            case Dt::decl_quote: {
                const char* close = find_char(p, e, dt_quote);
                if (!close) return e;
                p = close + 1;
                dt = dt == Dt::main_quote ? Dt::main : Dt::decl;
                break;
            }
            case Dt::subset:
                if (*p == ']') {
                    dt = Dt::main;
                    ++p;
                } else if (*p == '<') {
                    int m = starts_with(p, e, "<!--");
                    if (m < 0) return p;
                    if (m > 0) {
                        dt = Dt::sub_comment;
                        p += 4;
                        break;
                    }
                    m = starts_with(p, e, "<?");
                    if (m < 0) return p;
                    if (m > 0) {
                        dt = Dt::sub_pi;
                        p += 2;
                        break;
                    }
                    dt = Dt::decl;
                    ++p;
                } else {
                    ++p;
                }
                break;
            case Dt::decl:
                if (*p == '>') {
                    dt = Dt::subset;
                } else if (*p == '"' || *p == '\'') {
                    dt_quote = *p;
                    dt = Dt::decl_quote;
                }
                ++p;
                break;
            case Dt::sub_comment: {
                const char* end = find_text(p, e, "-->");
                if (!end) return std::max(p, e - 2);
                p = end + 3;
                dt = Dt::subset;
                break;
            }
            case Dt::sub_pi: {
                const char* end = find_text(p, e, "?>");
                if (!end) return std::max(p, e - 1);
                p = end + 2;
                dt = Dt::subset;
                break;
            }
            }
        }
        return p;
    }

    bool after_list() const {
        return (ctx == Ctx::root && root_after_list) ||
               (ctx == Ctx::machine && machine_after_list);
    }

    // Character data between tags; references are never cut here.
    void text(const char* p, const char* e) {
        switch (ctx) {
        case Ctx::skip:
            return;
        case Ctx::prolog:
            for (; p < e; ++p) {
                if (!is_ws(*p)) {
                    fail();
                    return;
                }
            }
            return;
        case Ctx::text:
            text_literal(p, e);
            return;
        case Ctx::root:
        case Ctx::machine:
        case Ctx::record: {
            // Ignored, but only where no list element stands just before it, and its
            // references must be sound.
            const char* c = p;
            while (c < e && is_ws(*c)) ++c;
            if (c == e) return;
            if (after_list()) {
                fail();
                return;
            }
            for (const char* amp = find_char(c, e, '&'); amp; amp = find_char(amp + 1, e, '&')) {
                if (decode_ref(amp, e).status != RefStatus::ok) {
                    fail();
                    return;
                }
            }
            return;
        }
        }
    }

    void cdata(const char* p, const char* e) {
        switch (ctx) {
        case Ctx::text:
            text_kept(p, static_cast<std::size_t>(e - p));
            return;
        case Ctx::root:
        case Ctx::machine:
            if (after_list()) {
                while (p < e && is_ws(*p)) ++p;
                if (p < e) fail();
            }
            return;
        default:
            return;
        }
    }

    void text_plain(const char* p, const char* e) {
        if (!text_started) {
            while (p < e && is_ws(*p)) ++p;
            if (p == e) return;
            text_started = true;
        }
        text_value.append(p, static_cast<std::size_t>(e - p));
        const char* last = e;
        while (last > p && is_ws(last[-1])) --last;
        if (last > p) text_keep = text_value.size() - static_cast<std::size_t>(e - last);
    }

    void text_kept(const char* p, std::size_t n) {
        if (n == 0) return;
        text_value.append(p, n);
        text_keep = text_value.size();
        text_started = true;
    }

    void text_kept(std::uint32_t code_point) {
        append_utf8(text_value, code_point);
        text_keep = text_value.size();
        text_started = true;
    }

    void text_literal(const char* p, const char* e) {
        while (p < e) {
            const char* amp = find_char(p, e, '&');
            if (!amp) {
                text_plain(p, e);
                return;
            }
            text_plain(p, amp);
            const Ref ref = decode_ref(amp, e);
            if (ref.status != RefStatus::ok) {
                fail();
                return;
            }
            text_kept(ref.code_point);
            p = amp + ref.length;
        }
    }

    // Walks the attributes of a start tag; `take(name, raw value)` fills members and returns
    // false when a value cannot be used. Malformed attributes or a repeated name fail.
    template <typename Take>
    bool attributes(const char* p, const char* e, Take&& take) {
        attr_names.clear();
        for (;;) {
            while (p < e && is_ws(*p)) ++p;
            if (p == e) break;
            const char* name_start = p;
            p = scan_name_end<'='>(p, e);
            if (p == name_start) return false;
            const std::string_view name(name_start, static_cast<std::size_t>(p - name_start));
            while (p < e && is_ws(*p)) ++p;
            if (p == e || *p != '=') return false;
            ++p;
            while (p < e && is_ws(*p)) ++p;
            if (p == e || (*p != '"' && *p != '\'')) return false;
            const char quote = *p++;
            const char* close = scan_char(p, e, quote);
            if (!close) return false;
            const std::string_view value(p, static_cast<std::size_t>(close - p));
            p = close + 1;
            attr_names.push_back(name);
            if (!take(name, value)) return false;
        }
        if (attr_names.size() <= 8) {
            for (std::size_t i = 1; i < attr_names.size(); ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if (attr_names[i] == attr_names[j]) return false;
                }
            }
        } else {
            std::sort(attr_names.begin(), attr_names.end());
            if (std::adjacent_find(attr_names.begin(), attr_names.end()) != attr_names.end()) {
                return false;
            }
        }
        return true;
    }

    void push_skip(std::string_view name, Ctx parent) {
        if (ctx != Ctx::skip) skip_parent = parent;
        skip_starts.push_back(static_cast<std::uint32_t>(skip_names.size()));
        skip_names.append(name);
        ctx = Ctx::skip;
    }

    // s is just after "<", gt at the closing ">".
    void start_tag(const char* s, const char* gt) {
        const bool self_closing = gt > s && gt[-1] == '/';
        const char* body_end = self_closing ? gt - 1 : gt;
        if (ctx == Ctx::skip && self_closing) {
            // Most of a machine list: nothing to read, only a name to be there.
            if (s == body_end || is_ws(*s) || *s == '/') fail();
            return;
        }
        const char* const n = scan_name_end<'/'>(s, body_end);
        if (n == s) {
            fail();
            return;
        }
        const std::string_view name(s, static_cast<std::size_t>(n - s));

        switch (ctx) {
        case Ctx::skip:
            if (!self_closing) push_skip(name, ctx);
            return;

        case Ctx::text:
            fail();
            return;

        case Ctx::record:
            if (!self_closing) push_skip(name, Ctx::record);
            return;

        case Ctx::prolog: {
            root_name.assign(name);
            const bool ok = attributes(n, body_end, [&](std::string_view a, std::string_view v) {
                if (a == "build") return set_text(doc.build, v);
                if (a == "debug") return set_text(doc.debug, v);
                if (a == "mameconfig") return set_text(doc.mameconfig, v);
                return true;
            });
            if (!ok) {
                fail();
                return;
            }
            ctx = Ctx::root;
            if (self_closing) end_root();
            return;
        }

        case Ctx::root: {
            const Kind kind = name == "machine" ? k_machine : k_other;
            if (kind == k_machine && machine_count && root_last != k_machine) {
                fail();
                return;
            }
            root_last = kind;
            root_after_list = false;
            if (kind == k_other) {
                if (!self_closing) push_skip(name, Ctx::root);
                return;
            }
            machine = MAMEMachineNode();
            machine_last = k_none;
            machine_after_list = false;
            const bool ok = attributes(n, body_end, [&](std::string_view a, std::string_view v) {
                if (a == "name") return set_text(machine.name, v);
                if (a == "sourcefile") return set_text(machine.sourcefile, v);
                if (a == "runnable") return set_text(machine.runnable, v);
                return true;
            });
            if (!ok) {
                fail();
                return;
            }
            ctx = Ctx::machine;
            if (self_closing) end_machine();
            return;
        }

        case Ctx::machine:
            machine_child(machine_child_kind(name), name, n, body_end, self_closing);
            return;
        }
    }

    void machine_child(Kind kind, std::string_view name, const char* attrs, const char* attrs_end,
                       bool self_closing) {
        const Kind previous = machine_last;
        machine_last = kind;
        machine_after_list = false;
        switch (kind) {
        case k_description:
        case k_year:
        case k_manufacturer: {
            if (text_member(kind)) {
                fail();
                return;
            }
            if (self_closing) {
                text_member(kind).assign({});
                return;
            }
            text_kind = kind;
            text_value.clear();
            text_keep = 0;
            text_started = false;
            ctx = Ctx::text;
            return;
        }
        case k_biosset:
            record(biossets, previous, kind, attrs, attrs_end, self_closing,
                   [](MAMEMachineBIOSSetNode& r, std::string_view a, std::string_view v) {
                       if (a == "name") return set_text(r.name, v);
                       if (a == "description") return set_text(r.description, v);
                       return true;
                   });
            return;
        case k_rom:
            record(roms, previous, kind, attrs, attrs_end, self_closing,
                   [](MAMEMachineROMNode& r, std::string_view a, std::string_view v) {
                       switch (a.size()) {
                       case 4:
                           if (a == "name") return set_text(r.name, v);
                           if (a == "bios") return set_text(r.bios, v);
                           if (a == "size") return set_number(r.size, v);
                           return true;
                       case 6:
                           if (a == "status") return set_text(r.status, v);
                           if (a == "region") return set_text(r.region, v);
                           if (a == "offset") return set_text(r.offset, v);
                           return true;
                       default:
                           return true;
                       }
                   });
            return;
        case k_device_ref:
            record(device_refs, previous, kind, attrs, attrs_end, self_closing,
                   [](MAMEMachineDeviceNode& r, std::string_view a, std::string_view v) {
                       if (a == "name") return set_text(r.name, v);
                       return true;
                   });
            return;
        case k_chip:
            record(chips, previous, kind, attrs, attrs_end, self_closing,
                   [](MAMEMachineChipNode& r, std::string_view a, std::string_view v) {
                       if (a == "type") return set_text(r.type, v);
                       if (a == "tag") return set_text(r.tag, v);
                       if (a == "name") return set_text(r.name, v);
                       if (a == "clock") return set_number(r.clock, v);
                       return true;
                   });
            return;
        default:
            if (!self_closing) push_skip(name, Ctx::machine);
            return;
        }
    }

    OptionalText& text_member(Kind kind) {
        return kind == k_description ? machine.description
               : kind == k_year      ? machine.year
                                     : machine.manufacturer;
    }

    // One element of a list member; the list must be one unbroken run of its elements.
    template <typename T, typename Fill>
    void record(std::vector<T>& list, Kind previous, Kind kind, const char* attrs,
                const char* attrs_end, bool self_closing, Fill&& fill) {
        if (!list.empty() && previous != kind) {
            fail();
            return;
        }
        T& node = list.emplace_back();
        if (!attributes(attrs, attrs_end,
                        [&](std::string_view a, std::string_view v) { return fill(node, a, v); })) {
            fail();
            return;
        }
        if (self_closing) {
            machine_after_list = true;
        } else {
            record_kind = kind;
            ctx = Ctx::record;
        }
    }

    void end_machine() {
        take_list(machine.biosset, biossets, advisor);
        take_list(machine.rom, roms, advisor);
        take_list(machine.device_ref, device_refs, advisor);
        take_list(machine.chip, chips, advisor);
        if (machine_blocks.empty() || machine_blocks.back().size() == machine_block) {
            machine_blocks.emplace_back().reserve(machine_block);
        }
        machine_blocks.back().push_back(std::move(machine));
        ++machine_count;
        ctx = Ctx::root;
        root_after_list = true;
    }

    void end_root() {
        root_done = true;
        mode = Mode::done;
    }

    // s is just after "</", gt at the closing ">".
    void end_tag(const char* s, const char* gt) {
        const char* n = s;
        while (n < gt && !is_ws(*n)) ++n;
        for (const char* c = n; c < gt; ++c) {
            if (!is_ws(*c)) {
                fail();
                return;
            }
        }
        const std::string_view name(s, static_cast<std::size_t>(n - s));
        if (name.empty()) {
            fail();
            return;
        }
        switch (ctx) {
        case Ctx::prolog:
            fail();
            return;
        case Ctx::skip: {
            const std::size_t start = skip_starts.back();
            if (std::string_view(skip_names).substr(start) != name) {
                fail();
                return;
            }
            skip_names.resize(start);
            skip_starts.pop_back();
            if (skip_starts.empty()) ctx = skip_parent;
            return;
        }
        case Ctx::text:
            if (name != kind_name(text_kind)) {
                fail();
                return;
            }
            text_member(text_kind).assign(std::string_view(text_value.data(), text_keep));
            ctx = Ctx::machine;
            return;
        case Ctx::record:
            if (name != kind_name(record_kind)) {
                fail();
                return;
            }
            ctx = Ctx::machine;
            machine_after_list = true;
            return;
        case Ctx::machine:
            if (name != "machine") {
                fail();
                return;
            }
            end_machine();
            return;
        case Ctx::root:
            if (name != root_name) {
                fail();
                return;
            }
            end_root();
            return;
        }
    }
};

ListxmlReader::ListxmlReader() : impl_(std::make_unique<Impl>()) {}
ListxmlReader::~ListxmlReader() = default;
ListxmlReader::ListxmlReader(ListxmlReader&&) noexcept = default;
ListxmlReader& ListxmlReader::operator=(ListxmlReader&&) noexcept = default;

void ListxmlReader::feed(std::string_view piece) { impl_->feed(piece); }

bool ListxmlReader::failed() const { return impl_->failed; }

std::optional<MAMEDocument> ListxmlReader::finish() { return impl_->finish(); }

std::optional<MAMEDocument> read_listxml(std::string_view output) {
    ListxmlReader reader;
    reader.feed(output);
    return reader.finish();
}

}  // namespace vx
