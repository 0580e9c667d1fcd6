#include "platform/win32/Win32DeviceDatabase.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace platform::win32 {
namespace {

// The fixed part of the ANSI interface detail: its size field and the first path character.
// The 32-bit layout packs it to 5 bytes; the 64-bit layout the system uses pads it to 8. The
// system checks the size field against its own layout, so the build's own size is the one
// that is accepted.
constexpr DWORD interfaceDetailFixedSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);

std::string textUpTo(const char* text, std::size_t capacity) { return std::string(text, strnlen(text, capacity)); }

} // namespace

GUID toSystemGuid(const Guid& guid)
{
    GUID out{};
    out.Data1 = guid.data1;
    out.Data2 = guid.data2;
    out.Data3 = guid.data3;
    std::memcpy(out.Data4, guid.data4.data(), sizeof(out.Data4));
    return out;
}

std::unique_ptr<InterfaceSet> Win32DeviceDatabase::presentInterfaces(const Guid& interfaceClass)
{
    if (!setupApi_.bound())
        return nullptr;
    const GUID systemClass = toSystemGuid(interfaceClass);
    HDEVINFO set = setupApi_.SetupDiGetClassDevsA(&systemClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_unique<Win32InterfaceSet>(setupApi_, set, systemClass, locations_);
}

std::string Win32DeviceDatabase::usbPath(const std::string& devicePath)
{
    const std::lock_guard<std::mutex> guard(locations_.mutex);
    auto found = locations_.byDevicePath.find(devicePath);
    return found == locations_.byDevicePath.end() ? devicePath : found->second;
}

Win32InterfaceSet::~Win32InterfaceSet() { setupApi_.SetupDiDestroyDeviceInfoList(set_); }

InterfaceSet::Status Win32InterfaceSet::entry(std::uint32_t index, InterfaceEntry& entry)
{
    // Size fields carry the build's own layout (28 bytes in the 32-bit one, 32 in the 64-bit).
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(interfaceData);
    if (!setupApi_.SetupDiEnumDeviceInterfaces(set_, nullptr, &interfaceClass_, index, &interfaceData))
        return GetLastError() == ERROR_NO_MORE_ITEMS ? Status::NoMoreItems : Status::Skipped;

    DWORD detailSize = 0;
    setupApi_.SetupDiGetDeviceInterfaceDetailA(set_, &interfaceData, nullptr, 0, &detailSize, nullptr);
    if (detailSize < interfaceDetailFixedSize)
        return Status::Skipped;
    // DWORD elements keep the structure's alignment.
    std::vector<DWORD> detailBuffer((detailSize + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detailBuffer.data());
    detail->cbSize = interfaceDetailFixedSize;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    if (!setupApi_.SetupDiGetDeviceInterfaceDetailA(set_, &interfaceData, detail, detailSize, nullptr, &device))
        return Status::Skipped;
    const std::size_t pathCapacity = detailSize - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

    char instanceId[instanceIdBufferSize] = {};
    if (!setupApi_.SetupDiGetDeviceInstanceIdA(set_, &device, instanceId, instanceIdBufferSize, nullptr))
        return Status::Skipped;

    entry.instanceId = textUpTo(instanceId, instanceIdBufferSize);
    entry.devicePath = textUpTo(detail->DevicePath, pathCapacity);
    entry.driverKey = driverKey(device);
    const std::string location = locationPath(device);
    const std::lock_guard<std::mutex> guard(locations_.mutex);
    if (location.empty())
        locations_.byDevicePath.erase(entry.devicePath);
    else
        locations_.byDevicePath[entry.devicePath] = location;
    return Status::Ok;
}

// The first string of the device's location paths, or empty when it has none.
std::string Win32InterfaceSet::locationPath(SP_DEVINFO_DATA& device)
{
    DWORD size = 0;
    setupApi_.SetupDiGetDeviceRegistryPropertyA(set_, &device, SPDRP_LOCATION_PATHS, nullptr, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<BYTE> value(size);
    DWORD type = 0;
    if (!setupApi_.SetupDiGetDeviceRegistryPropertyA(set_, &device, SPDRP_LOCATION_PATHS, &type, value.data(), size, nullptr) ||
        type != REG_MULTI_SZ)
        return {};
    return textUpTo(reinterpret_cast<const char*>(value.data()), value.size());
}

// Empty when the device has no driver key or it cannot be read.
std::string Win32InterfaceSet::driverKey(SP_DEVINFO_DATA& device)
{
    DWORD size = 0;
    setupApi_.SetupDiGetDeviceRegistryPropertyA(set_, &device, SPDRP_DRIVER, nullptr, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<BYTE> value(size);
    if (!setupApi_.SetupDiGetDeviceRegistryPropertyA(set_, &device, SPDRP_DRIVER, nullptr, value.data(), size, nullptr))
        return {};
    return textUpTo(reinterpret_cast<const char*>(value.data()), value.size());
}

} // namespace platform::win32
