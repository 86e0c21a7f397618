#include "platform/serial_ports.h"

#include <QSerialPortInfo>

#if __has_include(<libudev.h>)
#include <libudev.h>
#define VX_HAVE_UDEV 1
#endif

namespace vx {

namespace {

// The first bus found walking up from the tty device decides: a USB adapter on a PCI host
// controller counts as USB.
std::string bus_type(const QSerialPortInfo& port)
{
    const std::string name = port.portName().toStdString();
    if (name.rfind("rfcomm", 0) == 0)
        return "Bluetooth";  // RFCOMM ttys are virtual: no bus above them
#ifdef VX_HAVE_UDEV
    std::string type = "Unknown";
    if (udev* context = udev_new()) {
        if (udev_device* device =
                udev_device_new_from_subsystem_sysname(context, "tty", name.c_str())) {
            for (udev_device* d = udev_device_get_parent(device); d;
                 d = udev_device_get_parent(d)) {
                const char* subsystem = udev_device_get_subsystem(d);
                if (!subsystem) continue;
                const std::string bus = subsystem;
                if (bus == "usb" || bus == "usb-serial") {
                    type = "USB";
                    break;
                }
                if (bus == "pci") {
                    type = "PCI";
                    break;
                }
                if (bus == "bluetooth") {
                    type = "Bluetooth";
                    break;
                }
            }
            udev_device_unref(device);  // parents belong to the child
        }
        udev_unref(context);
    }
    return type;
#else
    return "Unknown";
#endif
}

}  // namespace

std::vector<SerialPort> list_serial_ports()
{
    std::vector<SerialPort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.push_back({info.systemLocation().toStdString(), bus_type(info)});
    return ports;
}

}  // namespace vx
