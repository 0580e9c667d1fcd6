#pragma once

#include "platform/GenericUsb.h"

#include <string>

namespace platform::win32 {

// The system's generic USB driver: the device file opened for overlapped reading and writing,
// the driver's library ("winusb.dll") loaded for that device alone with its six entry points,
// and the device's first interface initialised. Transfers are synchronous (no overlapped block)
// and no pipe policy is ever set.
class Win32GenericUsb final : public GenericUsb {
public:
    explicit Win32GenericUsb(std::string libraryName = "winusb.dll") : libraryName_(std::move(libraryName)) {}

    GenericUsbOpenResult open(const std::string& devicePath) override;

private:
    std::string libraryName_;
};

} // namespace platform::win32
