#pragma once

#include <string>
#include <vector>

namespace vx {

// A serial port present on the system, with the bus it hangs on.
struct SerialPort {
    std::string location;  // the device path, e.g. /dev/ttyUSB0
    std::string type;      // "USB", "PCI", "Bluetooth" or "Unknown"
    bool operator==(const SerialPort&) const = default;
};

// The serial ports in the platform's order; none when they cannot be listed.
std::vector<SerialPort> list_serial_ports();

}  // namespace vx
