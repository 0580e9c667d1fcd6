// The native backend on Windows: the system's clock, the driver's pipe files through overlapped
// I/O, the device database and device configuration through the setup library bound at run
// time, the generic USB driver, the system's library loader, the shell's rights check and the
// configuration manager's device notifications, also bound at run time.
#include "platform/Platform.h"
#include "platform/win32/SetupApiBinding.h"
#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32DeviceConfiguration.h"
#include "platform/win32/Win32DeviceDatabase.h"
#include "platform/win32/Win32DeviceEvents.h"
#include "platform/win32/Win32DynamicLibraries.h"
#include "platform/win32/Win32GenericUsb.h"
#include "platform/win32/Win32PipeFiles.h"
#include "platform/win32/Win32Rights.h"

namespace platform {

Services nativeServices()
{
    static win32::Win32Clock clock;
    static win32::Win32PipeFiles pipes;
    // One binding for the whole process, made by the first listing and kept.
    static win32::SetupApiBinding setupApi;
    static win32::Win32DeviceDatabase devices(setupApi);
    static win32::Win32GenericUsb genericUsb;
    static win32::Win32DynamicLibraries libraries;
    static win32::Win32Rights rights;
    static win32::Win32DeviceConfiguration configuration(setupApi);
    static win32::Win32DeviceEvents events;
    return {&clock, &pipes, &devices, &genericUsb, &libraries, &rights, &configuration, &events};
}

} // namespace platform
