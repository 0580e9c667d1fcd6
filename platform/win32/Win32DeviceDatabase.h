#pragma once

#include "platform/DeviceDatabase.h"
#include "platform/win32/SetupApiBinding.h"

namespace platform::win32 {

// Bytes of the instance identifier buffer: 99 characters and the terminator.
inline constexpr DWORD instanceIdBufferSize = 100;

// One SetupDiGetClassDevsA snapshot, read entry by entry through the binding.
class Win32InterfaceSet final : public InterfaceSet {
public:
    Win32InterfaceSet(SetupApiBinding& setupApi, HDEVINFO set, const GUID& interfaceClass)
        : setupApi_(setupApi), set_(set), interfaceClass_(interfaceClass) {}
    ~Win32InterfaceSet() override;
    Win32InterfaceSet(const Win32InterfaceSet&) = delete;
    Win32InterfaceSet& operator=(const Win32InterfaceSet&) = delete;

    Status entry(std::uint32_t index, InterfaceEntry& entry) override;

private:
    std::string driverKey(SP_DEVINFO_DATA& device);

    SetupApiBinding& setupApi_;
    HDEVINFO set_;
    GUID interfaceClass_;
};

// The device database through the setup library, bound at run time.
class Win32DeviceDatabase final : public DeviceDatabase {
public:
    explicit Win32DeviceDatabase(SetupApiBinding& setupApi) : setupApi_(setupApi) {}

    bool bind() override { return setupApi_.bind(); }
    std::unique_ptr<InterfaceSet> presentInterfaces(const Guid& interfaceClass) override;

private:
    SetupApiBinding& setupApi_;
};

GUID toSystemGuid(const Guid& guid);

} // namespace platform::win32
