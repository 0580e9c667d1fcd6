#pragma once

#include "platform/DeviceDatabase.h"
#include "platform/win32/SetupApiBinding.h"

#include <map>
#include <mutex>
#include <string>

namespace platform::win32 {

// Bytes of the instance identifier buffer: 99 characters and the terminator.
inline constexpr DWORD instanceIdBufferSize = 100;

// Where each listed device is plugged in, by device path, as the last listings read it.
struct LocationPaths {
    std::mutex mutex;
    std::map<std::string, std::string> byDevicePath;
};

// One SetupDiGetClassDevsA snapshot, read entry by entry through the binding.
class Win32InterfaceSet final : public InterfaceSet {
public:
    Win32InterfaceSet(SetupApiBinding& setupApi, HDEVINFO set, const GUID& interfaceClass, LocationPaths& locations)
        : setupApi_(setupApi), set_(set), interfaceClass_(interfaceClass), locations_(locations) {}
    ~Win32InterfaceSet() override;
    Win32InterfaceSet(const Win32InterfaceSet&) = delete;
    Win32InterfaceSet& operator=(const Win32InterfaceSet&) = delete;

    Status entry(std::uint32_t index, InterfaceEntry& entry) override;

private:
    std::string driverKey(SP_DEVINFO_DATA& device);
    std::string locationPath(SP_DEVINFO_DATA& device);

    SetupApiBinding& setupApi_;
    HDEVINFO set_;
    GUID interfaceClass_;
    LocationPaths& locations_;
};

// The device database through the setup library, bound at run time.
class Win32DeviceDatabase final : public DeviceDatabase {
public:
    explicit Win32DeviceDatabase(SetupApiBinding& setupApi) : setupApi_(setupApi) {}

    bool bind() override { return setupApi_.bind(); }
    std::unique_ptr<InterfaceSet> presentInterfaces(const Guid& interfaceClass) override;
    // The device's first location path (SPDRP_LOCATION_PATHS, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(2)"):
    // the hub ports it hangs from, the same whichever device sits there and across its
    // re-enumerations. The device path where the system gives none.
    std::string usbPath(const std::string& devicePath) override;

private:
    SetupApiBinding& setupApi_;
    LocationPaths locations_;
};

GUID toSystemGuid(const Guid& guid);

} // namespace platform::win32
