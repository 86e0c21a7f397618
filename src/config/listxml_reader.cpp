/*
 * Streams MAME's listing through an XmlScanner that passes each event to a MAMEDocumentBuilder,
 * both charging one MemoryBudget; ListxmlReader only forwards to this Impl. The Impl counts the
 * output against listxml_output_bound. At the first failure it stops the scanner and drops the
 * builder's records, so later pieces are ignored.
 */
#include "config/listxml_reader.h"

#include "config/mame_document_builder.h"
#include "config/xml_scanner.h"

namespace vx {

struct ListxmlReader::Impl {
    // All that the reading holds, taken before it grows.
    MemoryBudget budget{listxml_memory_bound};
    MAMEDocumentBuilder builder{listxml_machine_bound, budget};
    XmlScanner scanner{builder, &budget};
    std::uint64_t output_bytes = 0;
    bool failed = false;
    bool past_bound = false;

    void feed(std::string_view piece)
    {
        if (failed) return;
        output_bytes += piece.size();
        // Counted before scanning, so the piece that crosses the bound is refused whole.
        if (output_bytes > listxml_output_bound) {
            fail(true);
            return;
        }
        scanner.feed(piece);
        // A scanner failure counts as past a bound only when the builder passed its machine bound
        // or the budget refused memory; otherwise the output is a broken list.
        if (scanner.failed()) fail(builder.past_bound() || budget.refused());
    }

    void fail(bool bound)
    {
        failed = true;
        past_bound = bound;
        scanner.stop();
        builder.drop();
    }

    std::optional<MAMEDocument> finish()
    {
        // Not complete means the output ended before the document did.
        if (failed || !scanner.complete()) return std::nullopt;
        return builder.take();
    }
};

ListxmlReader::ListxmlReader() : impl_(std::make_unique<Impl>()) {}
ListxmlReader::~ListxmlReader() = default;
ListxmlReader::ListxmlReader(ListxmlReader&&) noexcept = default;
ListxmlReader& ListxmlReader::operator=(ListxmlReader&&) noexcept = default;

void ListxmlReader::feed(std::string_view piece) { impl_->feed(piece); }

bool ListxmlReader::failed() const { return impl_->failed; }

bool ListxmlReader::past_bound() const { return impl_->past_bound; }

std::optional<MAMEDocument> ListxmlReader::finish() { return impl_->finish(); }

std::optional<MAMEDocument> read_listxml(std::string_view output)
{
    ListxmlReader reader;
    reader.feed(output);
    return reader.finish();
}

}  // namespace vx
