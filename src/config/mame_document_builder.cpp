/*
 * Turns the XML scanner's events into a MAMEDocument as they arrive. ctx_ tracks where the scanner
 * stands: prolog, root, a machine, a list record or a text element. Machines and their list
 * records are appended to a RecordArena one after another. A run of records becomes a RecordList
 * when a child of another kind or the machine's end closes it. Texts are copied into the arena
 * with references replaced, and growth goes through the arena or the MemoryBudget. past() marks
 * every refusal so the reader can report it. take() hands over the finished document; drop()
 * destroys what was built and gives back the budget's charges.
 */
#include "config/mame_document_builder.h"

#include <cassert>
#include <cstring>
#include <limits>
#include <memory>

namespace vx {

namespace {

// An optional "+" and one or more decimal digits whose value fits `max`; nothing else.
template <typename T>
bool set_number(std::optional<T>& member, std::string_view raw)
{
    constexpr std::uint64_t max = std::numeric_limits<T>::max();
    std::size_t i = 0;
    if (i < raw.size() && raw[i] == '+') ++i;
    // An empty text or a lone "+" has no digits and is refused; leading zeros pass, and whitespace
    // or "-" fail the digit test.
    if (i == raw.size()) return false;
    std::uint64_t v = 0;
    for (; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c < '0' || c > '9') return false;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Example for uint32_t (max 4294967295): at the last digit of "4294967295", v is 429496729
        // and (max - 5) / 10 is 429496729, so it is accepted. For "4294967296", (max - 6) / 10 is
        // 429496728, v exceeds it, and the text is refused before v * 10 + d could overflow.
        if (v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    member = static_cast<T>(v);
    return true;
}

// Walks the attributes of a start tag; `take(name, raw value)` fills members and returns false
// when a value cannot be used. Malformed attributes or a repeated name fail.
template <typename Take>
bool read_attributes(XmlAttributes attributes, Take&& take)
{
    std::string_view name, value;
    while (attributes.next(name, value)) {
        if (!take(name, value)) return false;
    }
    // The loop's end alone does not say whether every attribute was sound: well_formed decides.
    return attributes.well_formed();
}

// References in character data that no record reads must still be sound.
bool references_sound(std::string_view raw)
{
    for (std::size_t amp = raw.find('&'); amp != std::string_view::npos;
         amp = raw.find('&', amp + 1)) {
        // Every "&" must begin a reference that read_xml_reference reads with a non-zero length;
        // the search resumes just past that "&".
        if (read_xml_reference(raw.substr(amp)).length == 0) return false;
    }
    return true;
}

}  // namespace

MAMEDocumentBuilder::MAMEDocumentBuilder(std::size_t machine_bound, MemoryBudget& budget)
    : machine_bound_(machine_bound), budget_(budget)
{}

MAMEDocumentBuilder::~MAMEDocumentBuilder() { drop(); }

bool MAMEDocumentBuilder::past(bool within)
{
    // A false test, whether a count bound, the budget or the arena refusing, marks the builder as
    // past a bound. The result is handed back unchanged so callers can write if (!past(...)).
    if (!within) past_bound_ = true;
    return within;
}

void MAMEDocumentBuilder::drop()
{
    if (arena_) {
        // The records of a list still growing hold nothing of their own; the machines hold
        // their lists, which keep the arena.
        if (machine_) machine_->~MAMEMachineNode();
        // machine_ is the open machine, not yet counted: with three finished machines and a fourth
        // open, destroy_n covers indices 0 to 2 and machine_ is index 3. All are destroyed before
        // finish().
        std::destroy_n(machines_.first<MAMEMachineNode>(), machine_count_);
        arena_->finish();
        arena_ = {};
    }
    machines_ = {};
    machine_count_ = 0;
    machine_ = nullptr;
    list_kind_ = k_none;
    list_ = {};
    list_count_ = 0;
    text_ = {};
    doc_ = MAMEDocument();
    // The root's texts were charged directly by root(); that charge is given back once doc_ has
    // been reset.
    budget_.give(doc_texts_charged_);
    doc_texts_charged_ = 0;
    budget_.release(unescaped_, unescaped_charged_);
}

MAMEDocument MAMEDocumentBuilder::take()
{
    if (arena_) {
        // With no machine read, the member stays absent, since a present list is never empty.
        if (machine_count_)
            doc_.machine.emplace(arena_->list(machines_.first<MAMEMachineNode>(), machine_count_));
        // The list now keeps the arena. The builder drops its own handle and count, so the drop()
        // below destroys none of the returned machines.
        arena_->finish();
        arena_ = {};
        machines_ = {};
        machine_count_ = 0;
    }
    MAMEDocument doc = std::move(doc_);
    drop();
    return doc;
}

// Leaves `raw` with its references replaced in unescaped_; false at a bad reference, or when
// the budget has no room for it (replacing references never lengthens a text).
bool MAMEDocumentBuilder::unescape(std::string_view raw)
{
    unescaped_.clear();
    if (!past(budget_.reserve(unescaped_, raw.size(), unescaped_charged_))) return false;
    return append_xml_unescaped(unescaped_, raw);
}

bool MAMEDocumentBuilder::set_text(OptionalText& member, std::string_view raw)
{
    // Only a value holding a reference passes through unescaped_; any other is copied into the
    // arena straight from the scanner's text.
    if (raw.find('&') != std::string_view::npos) {
        if (!unescape(raw)) return false;
        raw = unescaped_;
    }
    return past(arena_->set_text(member, raw));
}

bool MAMEDocumentBuilder::after_list() const
{
    // root_after_list_ is set when a machine ends and cleared by the root's next child.
    // machine_after_list_ is set when a list element ends and cleared by the machine's next child
    // or a new machine. Inside a record, neither applies.
    return (ctx_ == Ctx::root && root_after_list_) || (ctx_ == Ctx::machine && machine_after_list_);
}

XmlContent MAMEDocumentBuilder::start_element(std::string_view name, XmlAttributes attributes,
                                              bool empty)
{
    switch (ctx_) {
    // The first element becomes the root, whatever its name.
    case Ctx::prolog:
        return root(attributes, empty);
    case Ctx::root: {
        const Kind kind = name == "machine" ? k_machine : k_other;
        // Machines must form one unbroken run among the root's children. For machine, other,
        // machine, the second machine is refused because root_last_ then names the other element.
        if (kind == k_machine && machine_count_ && root_last_ != k_machine) {
            return XmlContent::refuse;
        }
        root_last_ = kind;
        root_after_list_ = false;
        if (kind == k_other) return XmlContent::skip;
        return machine(attributes, empty);
    }
    case Ctx::machine: {
        Kind kind = k_other;
        // Switching on the length first leaves at most two comparisons per name; unknown names map
        // to k_other and are skipped.
        switch (name.size()) {
        case 3:
            kind = name == "rom" ? k_rom : k_other;
            break;
        case 4:
            kind = name == "chip" ? k_chip : name == "year" ? k_year : k_other;
            break;
        case 7:
            kind = name == "biosset" ? k_biosset : k_other;
            break;
        case 10:
            kind = name == "device_ref" ? k_device_ref : k_other;
            break;
        case 11:
            kind = name == "description" ? k_description : k_other;
            break;
        case 12:
            kind = name == "manufacturer" ? k_manufacturer : k_other;
            break;
        default:
            break;
        }
        return machine_child(kind, attributes, empty);
    }
    // Children of a list element are skipped; an element inside a text element refuses the
    // listing.
    case Ctx::record:
        return XmlContent::skip;
    case Ctx::text:
        return XmlContent::refuse;
    }
    return XmlContent::refuse;
}

XmlContent MAMEDocumentBuilder::root(XmlAttributes attributes, bool)
{
    const bool ok = read_attributes(attributes, [&](std::string_view a, std::string_view v) {
        OptionalText* member = a == "build" ? &doc_.build
            : a == "debug"                  ? &doc_.debug
            : a == "mameconfig"             ? &doc_.mameconfig
                                            : nullptr;
        if (!member) return true;
        if (!unescape(v)) return false;
        // Root attributes always go through unescaped_ and are charged to the budget directly;
        // doc_texts_charged_ keeps the sum for drop() to give back.
        if (!past(budget_.take(unescaped_.size()))) return false;
        doc_texts_charged_ += unescaped_.size();
        member->assign(unescaped_);
        return true;
    });
    if (!ok) return XmlContent::refuse;
    ctx_ = Ctx::root;
    return XmlContent::elements;
}

XmlContent MAMEDocumentBuilder::machine(XmlAttributes attributes, bool empty)
{
    // The bound is checked before anything is allocated; the arena is made at the first machine.
    if (!past(machine_count_ < machine_bound_)) return XmlContent::refuse;
    if (!arena_) arena_ = RecordArena::make(budget_);
    // machines_ is the arena's run of machine records, so the new one sits right after the counted
    // ones, as the assert checks.
    machine_ = arena_->append_record<MAMEMachineNode>(RecordArena::machines, machines_);
    if (!past(machine_ != nullptr)) return XmlContent::refuse;
    assert(machine_ == machines_.first<MAMEMachineNode>() + machine_count_);
    machine_after_list_ = false;
    const bool ok = read_attributes(attributes, [&](std::string_view a, std::string_view v) {
        if (a == "name") return set_text(machine_->name, v);
        if (a == "sourcefile") return set_text(machine_->sourcefile, v);
        if (a == "runnable") return set_text(machine_->runnable, v);
        return true;
    });
    if (!ok) return XmlContent::refuse;
    ctx_ = Ctx::machine;
    // A self-closing machine is ended at once: counted, with ctx_ back at the root.
    if (empty) end_machine();
    return XmlContent::elements;
}

XmlContent MAMEDocumentBuilder::machine_child(Kind kind, XmlAttributes attributes, bool empty)
{
    machine_after_list_ = false;
    // Any child of another kind, an unknown one included, seals the open run of list records.
    if (kind != list_kind_) end_list();
    switch (kind) {
    case k_description:
    case k_year:
    case k_manufacturer:
        // A text member that already tests true is not set again: the listing is refused.
        if (text_member(kind)) return XmlContent::refuse;
        if (empty) {
            // A self-closing description, year or manufacturer gives an empty text, which differs
            // from an absent one.
            text_member(kind).assign({});
            return XmlContent::elements;
        }
        // text_ grows in the arena as character data arrives. text_keep_ is the length up to the
        // last character that is not trailing space. text_started_ stays false while leading space
        // is skipped.
        text_kind_ = kind;
        text_ = {};
        text_size_ = 0;
        text_keep_ = 0;
        text_started_ = false;
        ctx_ = Ctx::text;
        return XmlContent::text;
    case k_biosset:
        return record(machine_->biosset, kind, attributes, empty,
                      [&](MAMEMachineBIOSSetNode& r, std::string_view a, std::string_view v) {
                          if (a == "name") return set_text(r.name, v);
                          if (a == "description") return set_text(r.description, v);
                          return true;
                      });
    case k_rom:
        return record(machine_->rom, kind, attributes, empty,
                      [&](MAMEMachineROMNode& r, std::string_view a, std::string_view v) {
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
    case k_device_ref:
        return record(machine_->device_ref, kind, attributes, empty,
                      [&](MAMEMachineDeviceNode& r, std::string_view a, std::string_view v) {
                          if (a == "name") return set_text(r.name, v);
                          return true;
                      });
    case k_chip:
        return record(machine_->chip, kind, attributes, empty,
                      [&](MAMEMachineChipNode& r, std::string_view a, std::string_view v) {
                          if (a == "type") return set_text(r.type, v);
                          if (a == "tag") return set_text(r.tag, v);
                          if (a == "name") return set_text(r.name, v);
                          if (a == "clock") return set_number(r.clock, v);
                          return true;
                      });
    default:
        return XmlContent::skip;
    }
}

OptionalText& MAMEDocumentBuilder::text_member(Kind kind)
{
    return kind == k_description ? machine_->description
        : kind == k_year         ? machine_->year
                                 : machine_->manufacturer;
}

// One element of a list member; the list must be one unbroken run of its elements, which are
// made one after the other and become the list when the run ends.
template <typename T, typename Fill>
XmlContent MAMEDocumentBuilder::record(std::optional<RecordList<T>>& list, Kind kind,
                                       XmlAttributes attributes, bool empty, Fill&& fill)
{
    // A new run starts when the kind changes; a list already sealed for this kind means the run
    // was broken. For rom, rom, chip, rom, the chip seals the roms, and the last rom finds
    // machine_->rom set and is refused.
    if (list_kind_ != kind) {
        if (list) return XmlContent::refuse;
        list_kind_ = kind;
        list_ = {};
        list_count_ = 0;
    }
    T* node = arena_->append_record<T>(RecordArena::records, list_);
    if (!past(node != nullptr)) return XmlContent::refuse;
    assert(node == list_.first<T>() + list_count_);
    ++list_count_;
    if (!read_attributes(attributes, [&](std::string_view a, std::string_view v) {
            return fill(*node, a, v);
        })) {
        return XmlContent::refuse;
    }
    // A self-closing element leaves ctx_ in the machine and marks it as just after a list element;
    // otherwise ctx_ stays in record until the end tag.
    if (empty)
        machine_after_list_ = true;
    else
        ctx_ = Ctx::record;
    return XmlContent::elements;
}

void MAMEDocumentBuilder::end_list()
{
    auto seal = [&](auto& list) {
        using T = typename std::remove_reference_t<decltype(list)>::value_type::value_type;
        // T is the record type inside the optional RecordList; the list_count_ records starting at
        // list_ become the member.
        list.emplace(arena_->list(list_.first<T>(), list_count_));
    };
    switch (list_kind_) {
    case k_biosset:
        seal(machine_->biosset);
        break;
    case k_rom:
        seal(machine_->rom);
        break;
    case k_device_ref:
        seal(machine_->device_ref);
        break;
    case k_chip:
        seal(machine_->chip);
        break;
    // With no run open, there is nothing to seal.
    default:
        return;
    }
    list_kind_ = k_none;
    list_count_ = 0;
}

void MAMEDocumentBuilder::end_machine()
{
    // The last run is sealed before the machine is counted; from then on drop() destroys it among
    // the finished machines.
    end_list();
    ++machine_count_;
    machine_ = nullptr;
    ctx_ = Ctx::root;
    root_after_list_ = true;
}

bool MAMEDocumentBuilder::end_element()
{
    switch (ctx_) {
    case Ctx::text:
        // text_keep_ drops the trailing space: those bytes were appended but are not part of the
        // text.
        arena_->end_text(text_member(text_kind_), text_, text_keep_);
        text_ = {};
        ctx_ = Ctx::machine;
        return true;
    case Ctx::record:
        ctx_ = Ctx::machine;
        machine_after_list_ = true;
        return true;
    case Ctx::machine:
        end_machine();
        return true;
    case Ctx::root:
        return true;
    case Ctx::prolog:
        // An end tag in the prolog closes nothing and fails.
        return false;
    }
    return false;
}

bool MAMEDocumentBuilder::text(std::string_view raw)
{
    switch (ctx_) {
    case Ctx::text: {
        const char* p = raw.data();
        const char* const e = p + raw.size();
        while (p < e) {
            // Plain runs and references alternate, and a reference's character is kept even when
            // it is a space. For "  A &amp; B  ": the leading spaces are skipped and "A " is
            // appended with keep 1. The "&" makes size and keep 3. " B  " makes size 7 and keep 5,
            // so the text ends as "A & B".
            const char* amp = static_cast<const char*>(std::memchr(p, '&', e - p));
            if (!amp) return text_plain(p, e);
            if (!text_plain(p, amp)) return false;
            const XmlReference ref =
                read_xml_reference(std::string_view(amp, static_cast<std::size_t>(e - amp)));
            if (!ref.length || !text_kept(ref.code_point)) return false;
            p = amp + ref.length;
        }
        return true;
    }
    case Ctx::root:
    case Ctx::machine:
    case Ctx::record:
        // Ignored, but only where no list element stands just before it, and its references
        // must be sound.
        return !after_list() && references_sound(raw);
    case Ctx::prolog:
        return false;
    }
    return false;
}

bool MAMEDocumentBuilder::cdata(std::string_view chars)
{
    switch (ctx_) {
    case Ctx::text:
        // CDATA inside a text element is kept whole, whitespace included.
        return text_kept(chars.data(), chars.size());
    case Ctx::root:
    case Ctx::machine:
        return !after_list();
    default:
        // In the other contexts, CDATA is accepted and dropped.
        return true;
    }
}

bool MAMEDocumentBuilder::text_plain(const char* p, const char* e)
{
    // Literal space before the first content is skipped; a piece of only space leaves the text
    // unstarted.
    if (!text_started_) {
        while (p < e && is_xml_space(*p)) ++p;
        if (p == e) return true;
        text_started_ = true;
    }
    if (!text_append(p, static_cast<std::size_t>(e - p))) return false;
    const char* last = e;
    while (last > p && is_xml_space(last[-1])) --last;
    // Space at the end is appended but not kept. A piece of only space leaves text_keep_ where it
    // was, so trailing space is trimmed across pieces too.
    if (last > p) text_keep_ = text_size_ - static_cast<std::size_t>(e - last);
    return true;
}

bool MAMEDocumentBuilder::text_append(const char* p, std::size_t n)
{
    // append_text lengthens the arena span text_ by n and returns where the new bytes go; null
    // marks the growth as refused.
    char* at = arena_->append_text(text_, n);
    if (!past(at != nullptr)) return false;
    std::memcpy(at, p, n);
    text_size_ += n;
    return true;
}

bool MAMEDocumentBuilder::text_kept(const char* p, std::size_t n)
{
    // An empty CDATA section adds nothing and does not start the text, so space after it still
    // counts as leading.
    if (n == 0) return true;
    if (!text_append(p, n)) return false;
    text_keep_ = text_size_;
    text_started_ = true;
    return true;
}

bool MAMEDocumentBuilder::text_kept(std::uint32_t code_point)
{
    char bytes[4];
    // encode_utf8 writes the code point's one to four bytes and returns their count.
    return text_kept(bytes, encode_utf8(bytes, code_point));
}

}  // namespace vx
