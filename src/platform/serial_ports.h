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

// Test hooks; the application never calls them. set_serial_ports_for_tests(ports) makes every
// later list_serial_ports() on any thread return `ports`, so a machine without serial ports
// can show the rows of some; reset_serial_ports_for_tests() goes back to the platform's list.
void set_serial_ports_for_tests(std::vector<SerialPort> ports);
void reset_serial_ports_for_tests();

}  // namespace vx
