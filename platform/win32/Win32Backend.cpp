// The native backend on Windows: the system's clock, the driver's pipe files through overlapped
// I/O, and the device database through the setup library bound at run time.
#include "platform/Platform.h"
#include "platform/Unavailable.h"
#include "platform/win32/SetupApiBinding.h"
#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32DeviceDatabase.h"
#include "platform/win32/Win32PipeFiles.h"

namespace platform {

Services nativeServices()
{
    static win32::Win32Clock clock;
    static win32::Win32PipeFiles pipes;
    // One binding for the whole process, made by the first listing and kept.
    static win32::SetupApiBinding setupApi;
    static win32::Win32DeviceDatabase devices(setupApi);
    // The generic USB driver, libraries, rights and device configuration are not served yet.
    return {&clock,
            &pipes,
            &devices,
            &unavailableGenericUsb(),
            &unavailableDynamicLibraries(),
            &unavailableRights(),
            &unavailableDeviceConfiguration()};
}

} // namespace platform
