/*
 * Builds the modem endpoint rows for a load: the public and the local dial-up servers always come
 * first, then one row for each serial port in the order given.
 */
#include "launch/modem_endpoints.h"

namespace vx {

std::vector<HintedRow> modem_endpoint_rows(const std::vector<SerialPort>& ports)
{
    std::vector<HintedRow> rows = {
        {"Public Dovrail Server", "", public_dovrail_endpoint()},
        {"Local Dovrail Server", "", kLocalDovrailEndpoint},
    };
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const auto& port = ports[i];
        // Ports are numbered from 0 by their place in the list, and the port's location becomes
        // the row's last field.
        rows.push_back({"[" + port.type + "] Serial Port " + std::to_string(i),
                        "Serial Port Type: " + port.type, port.location});
    }
    return rows;
}

}  // namespace vx
