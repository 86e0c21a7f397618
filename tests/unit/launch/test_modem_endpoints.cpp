#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/modem_endpoints.h"

namespace vx {
namespace {

TEST(ModemEndpoints, DialUpServersFirstThenOneRowPerPort)
{
    EXPECT_EQ(modem_endpoint_rows({}),
              (std::vector<HintedRow>{
                  {"Public Dovrail Server", "", std::string(kPublicDovrailServer) + ":1122"},
                  {"Local Dovrail Server", "", "127.0.0.1:1122"}}));
    const auto rows = modem_endpoint_rows({{"/dev/ttyUSB0", "USB"},
                                           {"/dev/ttyS4", "PCI"},
                                           {"/dev/rfcomm0", "Bluetooth"},
                                           {"/dev/ttyS0", "Unknown"}});
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[2], (HintedRow{"[USB] Serial Port 0", "Serial Port Type: USB", "/dev/ttyUSB0"}));
    // Ports are numbered by position in the input, not by device name: /dev/ttyS4 becomes "Serial
    // Port 1".
    EXPECT_EQ(rows[3], (HintedRow{"[PCI] Serial Port 1", "Serial Port Type: PCI", "/dev/ttyS4"}));
    EXPECT_EQ(
        rows[4],
        (HintedRow{"[Bluetooth] Serial Port 2", "Serial Port Type: Bluetooth", "/dev/rfcomm0"}));
    EXPECT_EQ(rows[5],
              (HintedRow{"[Unknown] Serial Port 3", "Serial Port Type: Unknown", "/dev/ttyS0"}));
}

}  // namespace
}  // namespace vx
