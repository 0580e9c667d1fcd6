#pragma once

#include "platform/DeviceConfiguration.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_backend {

// The USB devices udev knows of, as the device configuration sees them: each with a hardware
// identifier list ("USB\VID_xxxx&PID_xxxx&REV_xxxx", then "USB\VID_xxxx&PID_xxxx") and the
// driver bound to it as its service; none has upper filters. Linux keeps no filter lists for
// USB devices, so every change is refused and nothing is ever written.
class UdevDeviceConfiguration final : public DeviceConfiguration {
public:
    std::unique_ptr<UsbDeviceSet> presentUsbDevices() override;
};

// The hardware identifier list of a device from its sysfs vendor, product and revision digits,
// in upper case, as a list of texts (each text and the list ended by a zero byte).
std::vector<std::uint8_t> usbHardwareIds(std::string_view vendor, std::string_view product, std::string_view revision);

} // namespace platform::linux_backend
