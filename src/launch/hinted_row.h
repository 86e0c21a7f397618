#pragma once

#include <string>

namespace vx {

// One row of a choice list in plain UTF-8 text: what the controller's decisions produce and the
// UI globals turn into their HintedItem rows. It lives here, below both, so that neither the
// decisions need Qt nor the window the controller.
struct HintedRow {
    std::string hint;
    std::string label;
    std::string value;

    bool operator==(const HintedRow&) const = default;
};

}  // namespace vx
