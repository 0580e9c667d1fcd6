#pragma once

#include <libudev.h>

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
using UdevPtr = std::unique_ptr<udev, UnrefUdev>;
using UdevDevicePtr = std::unique_ptr<udev_device, UnrefUdevDevice>;

// The sysfs paths of the present USB devices (subsystem usb, device type usb_device) in sysfs
// order: a hub's devices by port, the same from one listing to the next. One enumeration; no
// device is opened. None when udev cannot enumerate.
std::optional<std::vector<std::string>> usbDeviceSysPaths(udev* context);

// A udev text, empty where udev has none.
inline std::string_view udevText(const char* value) { return value ? std::string_view(value) : std::string_view(); }

} // namespace platform::linux_backend
