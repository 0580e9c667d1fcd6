// The native backend on Linux: udev for the device database, libusb-1.0 on the usbfs node for
// the pipe files.
#include "platform/Platform.h"
#include "platform/linux/UdevDeviceDatabase.h"
#include "platform/linux/UsbfsPipeFiles.h"

namespace platform {

Services nativeServices()
{
    static RealClock clock;
    static linux_backend::UsbfsPipeFiles pipes;
    static linux_backend::UdevDeviceDatabase devices;
    return {&clock, &pipes, &devices};
}

} // namespace platform
