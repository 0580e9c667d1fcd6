#pragma once

#include "platform/GenericUsb.h"
#include "platform/linux/UsbContext.h"

#include <memory>
#include <mutex>
#include <string>

namespace platform::linux_backend {

// The generic USB driver on Linux: libusb-1.0 on the device's usbfs node (the device path that
// the udev database lists, e.g. /dev/bus/usb/001/005). Opening claims the first interface of
// the active configuration; there is no driver library to load, so Library and EntryPoint never
// fail here.
//
// Transfers are given no time-out (libusb's 0, unlimited), as the generic driver's pipes have
// none by default: a transfer waits until the device answers, fails or leaves the bus.
class UsbfsGenericUsb final : public GenericUsb {
public:
    GenericUsbOpenResult open(const std::string& devicePath) override;

private:
    std::mutex mutex_; // over the context, for opens on several threads
    std::shared_ptr<UsbContext> context_; // made at the first open; kept while devices use it
};

} // namespace platform::linux_backend
