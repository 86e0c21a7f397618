/*
 * Checks that every serial port reported by list_serial_ports has a location under /dev/ and one
 * of four type strings.
 */
#include <gtest/gtest.h>

#include "platform/serial_ports.h"

namespace vx {
namespace {

TEST(ModemEndpoints, SerialPortsOfThisMachineHaveAKnownType)
{
    // With no ports listed, the loop runs zero times and the test passes.
    for (const auto& port : list_serial_ports()) {
        // rfind from position 0 matches only at the start, so this checks that the location begins
        // with "/dev/".
        EXPECT_EQ(port.location.rfind("/dev/", 0), 0u) << port.location;
        EXPECT_TRUE(port.type == "USB" || port.type == "PCI" || port.type == "Bluetooth" ||
                    port.type == "Unknown")
            << port.type;
    }
}

}  // namespace
}  // namespace vx
