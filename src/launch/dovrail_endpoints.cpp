/*
 * Lists the two dial-up servers offered before the first load, local first, each with an empty
 * label.
 */
#include "launch/dovrail_endpoints.h"

namespace vx {

std::vector<HintedRow> initial_modem_endpoint_rows()
{
    return {
        {"Local Dovrail Server", "", kLocalDovrailEndpoint},
        {"Qeltor's Public Dovrail Server", "", public_dovrail_endpoint()},
    };
}

}  // namespace vx
