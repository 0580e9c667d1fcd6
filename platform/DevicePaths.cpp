/*
 * Picks the device path form at compile time, by target system.
 */
#include "platform/DevicePaths.h"

namespace platform {

DevicePathForm hostDevicePathForm()
{
#ifdef _WIN32
    return DevicePathForm::Interface;
#else
    return DevicePathForm::UsbfsNode;
#endif
}

} // namespace platform
