#pragma once

#include <string>
#include <vector>

#include "launch/hinted_row.h"

namespace vx {

// The public dial-up server's address (port 1122 is added where it is offered). The real
// server's address is not known to us: this one is from the documentation range, so a
// connection fails instead of reaching a stranger's host. Replace it here, in one place.
inline constexpr const char* kPublicDovrailServer = "192.0.2.1";
inline constexpr const char* kLocalDovrailEndpoint = "127.0.0.1:1122";

// The public dial-up server's address with its port.
inline std::string public_dovrail_endpoint() { return std::string(kPublicDovrailServer) + ":1122"; }

// Before the first load the window offers the two dial-up servers, the local one first, and
// shows the local one.
inline constexpr const char* kInitialModemEndpoint = kLocalDovrailEndpoint;
std::vector<HintedRow> initial_modem_endpoint_rows();

// What a load shows when the file holds no endpoint: the public server, its first row.
inline std::string default_modem_endpoint() { return public_dovrail_endpoint(); }

}  // namespace vx
