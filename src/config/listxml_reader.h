#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "config/mame_document.h"

namespace vx {

// Bounds on one listing, far above any real one (a full list is 270 MB of output and 45,294
// machines, whose records take about 70 MB): past one the output is refused as a broken list
// is, so a MAME that never stops printing cannot grow the launcher without limit.
inline constexpr std::uint64_t listxml_output_bound = std::uint64_t{1} << 30;  // bytes of output
inline constexpr std::size_t listxml_machine_bound = 1'000'000;
// Bytes the reader may hold at once: the records, the text being read, an unfinished tag, the
// old and the new memory of whatever is growing. The records' address space grows with them, so
// a small list reserves a few MiB; a reading that cannot get the address space it needs next is
// refused as one past a bound is.
inline constexpr std::size_t listxml_memory_bound = std::size_t{512} << 20;

// Reads MAME's "-listxml" output into a MAMEDocument while it is still being printed: feed the
// output in pieces as they arrive (a piece may end anywhere, even inside a tag, a reference or a
// UTF-8 sequence), then call finish(). Only what the records need is examined; the rest is
// skipped with its tags matched. Nothing of the output is kept beyond the unfinished tail of the
// last piece. The whole output must be valid UTF-8, also after the root element has ended.
class ListxmlReader {
public:
    ListxmlReader();
    ~ListxmlReader();
    ListxmlReader(ListxmlReader&&) noexcept;
    ListxmlReader& operator=(ListxmlReader&&) noexcept;

    void feed(std::string_view piece);

    // True once the output can no longer be a machine list; later pieces are then ignored, and
    // all that was read has been let go.
    bool failed() const;

    // True once the output passed one of the bounds above, or the reading could not have the
    // memory it needed next (failed() is then true too): the listing may never end.
    bool past_bound() const;

    // Ends the output. The records read, or nothing when the output is not a usable list:
    // a partly read list is never returned.
    std::optional<MAMEDocument> finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The whole output at once.
std::optional<MAMEDocument> read_listxml(std::string_view output);

}  // namespace vx
