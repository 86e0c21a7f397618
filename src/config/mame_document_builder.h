#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/mame_document.h"
#include "config/record_arena.h"
#include "config/xml_scanner.h"

namespace vx {

// Builds a MAMEDocument from what an XmlScanner finds in MAME's "-listxml" output. Only what the
// records need is examined; everything else is skipped. The records, and the texts while they
// are read, are made in place in an arena of their own, which the document's machine list keeps.
class MAMEDocumentBuilder final : public XmlHandler {
public:
    // At most `machine_bound` machines; what it holds (records, texts) is taken from `budget`.
    MAMEDocumentBuilder(std::size_t machine_bound, MemoryBudget& budget);
    ~MAMEDocumentBuilder();
    MAMEDocumentBuilder(const MAMEDocumentBuilder&) = delete;
    MAMEDocumentBuilder& operator=(const MAMEDocumentBuilder&) = delete;

    XmlContent start_element(std::string_view name, XmlAttributes attributes, bool empty) override;
    bool end_element() override;
    bool text(std::string_view raw) override;
    bool cdata(std::string_view chars) override;

    // True once a bound was passed, or the memory to go on could not be had (and what came
    // then was refused).
    bool past_bound() const { return past_bound_; }

    // Lets go of all that was built, at once.
    void drop();
    // The document, once the scanner has read a whole one; the builder is then empty.
    MAMEDocument take();

private:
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
    // What the element being read is.
    enum class Ctx : std::uint8_t { prolog, root, machine, record, text };

    bool after_list() const;
    bool past(bool within);
    bool unescape(std::string_view raw);
    bool set_text(OptionalText& member, std::string_view raw);
    XmlContent root(XmlAttributes attributes, bool empty);
    XmlContent machine(XmlAttributes attributes, bool empty);
    XmlContent machine_child(Kind kind, XmlAttributes attributes, bool empty);
    template <typename T, typename Fill>
    XmlContent record(std::optional<RecordList<T>>& list, Kind kind, XmlAttributes attributes,
                      bool empty, Fill&& fill);
    void end_list();
    void end_machine();
    OptionalText& text_member(Kind kind);
    bool text_plain(const char* p, const char* e);
    bool text_append(const char* p, std::size_t n);
    bool text_kept(const char* p, std::size_t n);
    bool text_kept(std::uint32_t code_point);

    const std::size_t machine_bound_;
    MemoryBudget& budget_;
    bool past_bound_ = false;

    Ctx ctx_ = Ctx::prolog;
    MAMEDocument doc_;
    std::size_t doc_texts_charged_ = 0;  // of the budget, for the root's texts
    KeptArena arena_;                    // made at the first machine, kept until take() or drop()
    RecordArena::Run machines_;          // the machines read so far, one after the other
    std::size_t machine_count_ = 0;
    MAMEMachineNode* machine_ = nullptr;  // the machine being read, just after them
    Kind root_last_ = k_none;
    bool root_after_list_ = false;
    bool machine_after_list_ = false;
    // The list of the machine being read that is still growing: its records one after the other.
    Kind list_kind_ = k_none;
    RecordArena::Run list_;
    std::size_t list_count_ = 0;

    // The text element being read, written into the arena as it comes: literal white space at
    // either end is dropped, characters from CDATA sections and references are kept.
    Kind text_kind_ = k_none;
    RecordArena::Run text_;
    std::size_t text_size_ = 0;
    std::size_t text_keep_ = 0;
    bool text_started_ = false;
    // An attribute value with its references replaced.
    std::string unescaped_;
    std::size_t unescaped_charged_ = 0;
};

}  // namespace vx
