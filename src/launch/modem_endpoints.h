#pragma once

#include <string>
#include <vector>

#include "launch/dovrail_endpoints.h"
#include "launch/hinted_row.h"
#include "platform/serial_ports.h"

namespace vx {

// The modem endpoint rows of a load: the two dial-up servers, then one row per serial port.
std::vector<HintedRow> modem_endpoint_rows(const std::vector<SerialPort>& ports);

}  // namespace vx
