#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/mame_document.h"
#include "launch/hinted_row.h"

namespace vx {

// A box row with the key the boxes are ordered by.
struct SortableHintedItem {
    HintedRow item;
    std::string sort_key;
};

// The boxes of a machine list in their shown order, and the box chosen among them ("" when
// there are none).
struct BoxList {
    std::vector<SortableHintedItem> rows;
    std::string chosen;
};

// "0" + iteration + "0" (sony) / "1" (phil) / "2" + name; "" for a name that does not split.
std::string box_sort_key(const std::string& machine_name);

// The WebTV boxes of `document`, sorted, with the configured box chosen when it is listed and
// the first row otherwise.
BoxList build_box_list(const MAMEDocument& document,
                       const std::optional<std::string>& selected_box);

// What the error bar says about a MAME path that yielded no box.
std::string mame_path_error_text(const std::string& resolved_mame_path);

}  // namespace vx
