#pragma once

#include "platform/DeviceEvents.h"

namespace platform::linux_backend {

// USB device notifications from a udev monitor on the usb subsystem's usb_device entries, as
// udev's daemon sends them once its rules have run (so the device's node has its rights). Each
// subscription is a monitor with its own udev context and netlink socket. Where no daemon runs
// the monitor stays silent and callers' own schedules still find the changes.
class UdevDeviceEvents final : public DeviceEvents {
public:
    std::unique_ptr<DeviceEventStream> subscribe() override;
};

} // namespace platform::linux_backend
