#include "platform/serial_ports.h"

#include <QSerialPortInfo>

#include <atomic>
#include <mutex>
#include <optional>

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
        if (udev_device* device = udev_device_new_from_subsystem_sysname(context, "tty", name.c_str())) {
            for (udev_device* d = udev_device_get_parent(device); d; d = udev_device_get_parent(d)) {
                const char* subsystem = udev_device_get_subsystem(d);
                if (!subsystem)
                    continue;
                const std::string bus = subsystem;
                if (bus == "usb" || bus == "usb-serial") { type = "USB"; break; }
                if (bus == "pci") { type = "PCI"; break; }
                if (bus == "bluetooth") { type = "Bluetooth"; break; }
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

// Without an override the app never takes the lock.
std::atomic<bool> g_overridden{false};
std::mutex g_override_mutex;
std::vector<SerialPort> g_override;  // guarded by g_override_mutex

}  // namespace

std::vector<SerialPort> list_serial_ports()
{
    if (g_overridden.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_override_mutex);
        if (g_overridden.load(std::memory_order_relaxed))
            return g_override;
    }
    std::vector<SerialPort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.push_back({info.systemLocation().toStdString(), bus_type(info)});
    return ports;
}

void set_serial_ports_for_tests(std::vector<SerialPort> ports)
{
    std::lock_guard lock(g_override_mutex);
    g_override = std::move(ports);
    g_overridden.store(true, std::memory_order_release);
}

void reset_serial_ports_for_tests()
{
    std::lock_guard lock(g_override_mutex);
    g_overridden.store(false, std::memory_order_release);
    g_override.clear();
}

}  // namespace vx
