#pragma once

#include <libudev.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_backend {

struct UnrefUdev {
    void operator()(udev* context) const { udev_unref(context); }
};
struct UnrefUdevDevice {
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
struct UnrefUdevEnumerate {
    void operator()(udev_enumerate* enumerate) const { udev_enumerate_unref(enumerate); }
};
using UdevPtr = std::unique_ptr<udev, UnrefUdev>;
using UdevDevicePtr = std::unique_ptr<udev_device, UnrefUdevDevice>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UnrefUdevEnumerate>;

// One enumeration of the present USB devices (subsystem usb, device type usb_device). The paths
// point into the enumeration and live as long as it does.
struct UsbDeviceEnumeration {
    UdevEnumeratePtr enumerate;
    std::vector<const char*> sysPaths; // in port order
};

// Enumerates the present USB devices, of one vendor only when `vendor` is given (udev compares
// idVendor itself, so the other devices are never read here). No device is opened. None when
// udev cannot enumerate.
std::optional<UsbDeviceEnumeration> enumerateUsbDevices(udev* context, std::optional<std::uint16_t> vendor);

// The sysfs paths of the present USB devices in port order. None when udev cannot enumerate.
std::optional<std::vector<std::string>> usbDeviceSysPaths(udev* context);

// Port order of sysfs paths: by the device's name ("<bus>-<port>[.<port>...]"), bus and ports
// compared as numbers, so 1-2 comes before 1-10 and 1-1.2 before 1-1.10; the whole path breaks
// a tie. A strict weak order over any texts.
bool inPortOrder(std::string_view a, std::string_view b);

// The idVendor pattern udev matches for `vendor`: four hexadecimal digits in either case.
std::string vendorPattern(std::uint16_t vendor);

// A udev text, empty where udev has none.
inline std::string_view udevText(const char* value) { return value ? std::string_view(value) : std::string_view(); }

} // namespace platform::linux_backend
