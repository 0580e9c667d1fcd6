#pragma once

#include "platform/DeviceDatabase.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct udev;

namespace platform::linux_backend {

// The USB devices udev knows of, as entries of the USB device interface class. A listing is one
// udev enumeration of the usb subsystem's usb_device entries, read from sysfs and udev's
// database; no device is opened. A udev context is for one thread at a time, so the calls are
// serialised: listings on several threads at once are safe.
class UdevDeviceDatabase final : public DeviceDatabase {
public:
    UdevDeviceDatabase();
    ~UdevDeviceDatabase() override;
    UdevDeviceDatabase(const UdevDeviceDatabase&) = delete;
    UdevDeviceDatabase& operator=(const UdevDeviceDatabase&) = delete;

    bool bind() override;
    std::unique_ptr<InterfaceSet> presentInterfaces(const Guid& interfaceClass) override;
    // The device's sysfs name, bus and ports ("1-4.2").
    std::string usbPath(const std::string& devicePath) override;

private:
    std::mutex mutex_; // over udev_ and every udev call made through it, and ports_
    udev* udev_ = nullptr;
    std::map<std::string, std::string> ports_; // node: sysfs name, from the last listing
};

// The instance identifier of a USB device: "USB\VID_<vendor>&PID_<product>\<serial>", the digits
// as sysfs gives them. Without a serial number the third segment is made up from the device's
// sysfs name behind "5&", the shape by which a generated segment is told from a serial number.
std::string usbInstanceId(std::string_view vendor, std::string_view product, std::string_view serial,
                          std::string_view sysName);

} // namespace platform::linux_backend
