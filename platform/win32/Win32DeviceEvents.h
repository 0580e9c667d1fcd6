#pragma once

#include "platform/DeviceEvents.h"
#include "platform/win32/Win32Api.h"

#include <cstdint>
#include <string>

namespace platform::win32 {

// The configuration manager's notification interface, as the system's cfgmgr32.dll exports it
// from Windows 8 on. Declared here, since the program binds it at run time and older systems
// and toolchains lack it.
namespace cm {

using ConfigRet = DWORD;
inline constexpr ConfigRet success = 0;

using Notification = void*;

// CM_NOTIFY_FILTER_TYPE and CM_NOTIFY_ACTION: enumerations, so the size of an int.
inline constexpr std::int32_t filterDeviceInterface = 0;
inline constexpr std::int32_t actionInterfaceArrival = 0;
inline constexpr std::int32_t actionInterfaceRemoval = 1;

// CM_NOTIFY_FILTER. The union's largest member is an instance identifier of 200 wide characters.
struct NotifyFilter {
    DWORD size;
    DWORD flags;
    std::int32_t filterType;
    DWORD reserved;
    union {
        GUID interfaceClass;
        HANDLE target;
        WCHAR instanceId[200];
    } u;
};
static_assert(sizeof(NotifyFilter) == 416, "the system's CM_NOTIFY_FILTER is 416 bytes");

// The callback runs on a thread of the system's pool; it returns ERROR_SUCCESS.
using Callback = DWORD(CALLBACK*)(Notification notification, void* context, std::int32_t action,
                                  const void* eventData, DWORD eventDataSize);
using RegisterNotification = ConfigRet(WINAPI*)(NotifyFilter* filter, void* context, Callback callback,
                                                Notification* notification);
// Returns once no callback of the registration runs any more; never called from a callback.
using UnregisterNotification = ConfigRet(WINAPI*)(Notification notification);

inline constexpr const char* registerName = "CM_Register_Notification";
inline constexpr const char* unregisterName = "CM_Unregister_Notification";

} // namespace cm

// Arrival and removal of GUID_DEVINTERFACE_USB_DEVICE interfaces, one registration with the
// configuration manager per subscription. The library is loaded for each subscription and kept
// while it lasts; where it or its entry points are missing, or the registration is refused,
// there are no notifications.
class Win32DeviceEvents final : public DeviceEvents {
public:
    explicit Win32DeviceEvents(std::string moduleName = "cfgmgr32.dll") : moduleName_(std::move(moduleName)) {}

    std::unique_ptr<DeviceEventStream> subscribe() override;

private:
    std::string moduleName_;
};

} // namespace platform::win32
