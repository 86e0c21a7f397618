#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "main/posting.h"
#include "main/serial_ports.h"
#include "platform/result.h"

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

// Starts a config_populator worker that runs one load of the window.
void start_config_populator(const WeakWindow& window);

// One load: reads the configuration and MAME's machine list and posts what the window shows.
// Runs on the calling worker.
Result<void> populate_config(const WeakWindow& window);

// "0" + iteration + "0" (sony) / "1" (phil) / "2" + name; "" for a name that does not split.
std::string box_sort_key(const std::string& machine_name);

// The WebTV boxes of `document`, sorted, with the configured box chosen when it is listed and
// the first row otherwise.
BoxList build_box_list(const MAMEDocument& document, const std::optional<std::string>& selected_box);

// The modem endpoint rows: the two dial-up servers, then one row per serial port.
std::vector<HintedRow> modem_endpoint_rows(const std::vector<SerialPort>& ports);

// The public dial-up server's address, the default modem endpoint.
std::string public_dovrail_endpoint();

// The Python path shown when none is configured: "python", then "python3", along PATH.
std::string find_python_on_path();

// What the error bar says about a MAME path that yielded no box.
std::string mame_path_error_text(const std::string& resolved_mame_path);

}  // namespace vx
