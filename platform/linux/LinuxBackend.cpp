// The native backend on Linux: udev for the device database, libusb-1.0 on the usbfs node for
// the pipe files and the generic USB driver, the dynamic linker, root as the administrator, and
// udev's view of the devices for the device configuration (which changes nothing), and udev's
// monitor for the devices that come and go.
#include "platform/Platform.h"
#include "platform/linux/DlopenLibraries.h"
#include "platform/linux/EffectiveUserRights.h"
#include "platform/linux/UdevDeviceConfiguration.h"
#include "platform/linux/UdevDeviceDatabase.h"
#include "platform/linux/UdevDeviceEvents.h"
#include "platform/linux/UsbfsGenericUsb.h"
#include "platform/linux/UsbfsPipeFiles.h"

namespace platform {

Services nativeServices()
{
    static RealClock clock;
    static linux_backend::UsbfsPipeFiles pipes;
    static linux_backend::UdevDeviceDatabase devices;
    static linux_backend::UsbfsGenericUsb genericUsb;
    static linux_backend::DlopenLibraries libraries;
    static linux_backend::EffectiveUserRights rights;
    static linux_backend::UdevDeviceConfiguration configuration;
    static linux_backend::UdevDeviceEvents events;
    return {&clock, &pipes, &devices, &genericUsb, &libraries, &rights, &configuration, &events};
}

} // namespace platform
