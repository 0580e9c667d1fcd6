#pragma once

#include "platform/DeviceDatabase.h"

#include <memory>
#include <optional>
#include <string_view>

struct udev;
struct udev_device;

namespace platform::linux_backend {

// The USB devices udev knows of, as entries of the USB device interface class, in port order.
// A listing is one udev enumeration of the usb subsystem's usb_device entries, read from sysfs
// and udev's database; no device is opened. Entries carry the identity's fields (no instance
// identifier), so serial numbers come through byte for byte.
class UdevDeviceDatabase final : public DeviceDatabase {
public:
    UdevDeviceDatabase();
    ~UdevDeviceDatabase() override;
    UdevDeviceDatabase(const UdevDeviceDatabase&) = delete;
    UdevDeviceDatabase& operator=(const UdevDeviceDatabase&) = delete;

    bool bind() override;
    std::unique_ptr<InterfaceSet> presentInterfaces(const Guid& interfaceClass) override;
    // udev matches idVendor in its enumeration; the other vendors' devices are never read.
    std::unique_ptr<InterfaceSet> presentInterfacesOfVendor(const Guid& interfaceClass, std::uint16_t vendorHint) override;

private:
    std::unique_ptr<InterfaceSet> present(const Guid& interfaceClass, std::optional<std::uint16_t> vendor);

    udev* udev_ = nullptr;
};

// A USB device's identity from its sysfs attributes: idVendor and idProduct as one to four
// hexadecimal digits, the serial attribute as it is. None when a number is missing or malformed.
std::optional<UsbIdentity> usbIdentity(std::string_view vendor, std::string_view product, std::string_view serial);

// Fills `entry` from one udev device of type usb_device: its identity, its node as the device
// path and its DRIVER property as the driver key. False when it has no identity or no node.
bool fillUsbEntry(udev_device* device, InterfaceEntry& entry);

} // namespace platform::linux_backend
