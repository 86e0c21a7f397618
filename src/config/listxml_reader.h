#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "config/mame_document.h"

namespace vx {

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

    // True once the output can no longer be a machine list; later pieces are then ignored.
    bool failed() const;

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
