#include "platform/linux/UdevUsbDevices.h"

#include <algorithm>

namespace platform::linux_backend {
namespace {

struct UnrefEnumerate {
    void operator()(udev_enumerate* enumerate) const { udev_enumerate_unref(enumerate); }
};

} // namespace

std::optional<std::vector<std::string>> usbDeviceSysPaths(udev* context)
{
    std::unique_ptr<udev_enumerate, UnrefEnumerate> enumerate(udev_enumerate_new(context));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "usb") < 0 ||
        udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", "usb_device") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
        return std::nullopt;

    std::vector<std::string> paths;
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate.get()))
        paths.emplace_back(udev_list_entry_get_name(item));
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace platform::linux_backend
