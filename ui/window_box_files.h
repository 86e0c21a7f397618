#pragma once

// Each box file kind (launch/box_file_kinds.h) as the window holds it: the property with its
// list of choices and the one with the choice shown.

#include "launch/box_file_kinds.h"
#include "launch/hinted_row.h"
#include "ui/globals.h"

#include <string>
#include <vector>

namespace vx {

struct WindowBoxFiles {
    BoxFileKind kind;
    void (UIMAMEOptions::*set_rows)(const std::vector<HintedRow>&);
    void (UIMAMEOptions::*set_selected)(const std::string&);
};

inline constexpr WindowBoxFiles kWindowBoxFiles[] = {
    {BoxFileKind::bootrom, &UIMAMEOptions::set_bootroms_rows,
     &UIMAMEOptions::set_selected_bootrom_utf8},
    {BoxFileKind::approm, &UIMAMEOptions::set_approms_rows,
     &UIMAMEOptions::set_selected_approm_utf8},
};

static_assert(one_row_per_kind(kWindowBoxFiles));

}  // namespace vx
