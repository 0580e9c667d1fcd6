/*
 * Takes a snapshot of the present USB devices through the setup library and reads or changes them
 * by index. presentUsbDevices binds the library, obtains the list and gives it to a set object
 * that destroys it at the end. Calls that work on a device go through deviceData, which reuses the
 * last record found. Changing a device's state takes two calls on the same index, in this order:
 * setClassInstallParams stores the request, then callClassInstaller acts on it.
 */
#include "platform/win32/Win32DeviceConfiguration.h"

namespace platform::win32 {
namespace {

// The seam names the system's own codes.
static_assert(propertyHardwareId == SPDRP_HARDWAREID);
static_assert(propertyService == SPDRP_SERVICE);
static_assert(propertyUpperFilters == SPDRP_UPPERFILTERS);
static_assert(installFunctionPropertyChange == DIF_PROPERTYCHANGE);
static_assert(stateChangePropertyChange == DICS_PROPCHANGE);
static_assert(scopeGlobal == DICS_FLAG_GLOBAL);

// The property-change request is the same 20 bytes, with an 8-byte header, in every layout.
static_assert(sizeof(SP_CLASSINSTALL_HEADER) == 8);
static_assert(sizeof(SP_PROPCHANGE_PARAMS) == 20);

} // namespace

std::unique_ptr<UsbDeviceSet> Win32DeviceConfiguration::presentUsbDevices()
{
    if (!setupApi_.bind())
        return nullptr;
    // DIGCF_ALLCLASSES is what allows the class to be null; "USB" then narrows the list by
    // enumerator.
    HDEVINFO set = setupApi_.SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_unique<Win32UsbDeviceSet>(setupApi_, set);
}

Win32UsbDeviceSet::~Win32UsbDeviceSet() { setupApi_.SetupDiDestroyDeviceInfoList(set_); }

bool Win32UsbDeviceSet::device(std::uint32_t index)
{
    // The size field carries the build's own layout: 28 bytes in the 32-bit one, 32 in the
    // 64-bit one, whose last member is pointer-sized. The system accepts only its own.
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    // A failure leaves the record kept from an earlier call as it was.
    if (!setupApi_.SetupDiEnumDeviceInfo(set_, index, &data))
        return false;
    current_ = Current{index, data};
    return true;
}

SP_DEVINFO_DATA* Win32UsbDeviceSet::deviceData(std::uint32_t index)
{
    // After device(2), reading index 2 reuses its record, while index 3 is enumerated and replaces
    // it. A pointer returned earlier then shows the new device's data.
    if ((!current_ || current_->index != index) && !device(index))
        return nullptr;
    return &current_->data;
}

PropertyRead Win32UsbDeviceSet::readProperty(std::uint32_t index, std::uint32_t property, std::uint8_t* buffer,
                                             std::uint32_t bufferSize)
{
    SP_DEVINFO_DATA* data = deviceData(index);
    if (!data)
        return {};
    DWORD sizeNeeded = 0;
    if (setupApi_.SetupDiGetDeviceRegistryPropertyA(set_, data, property, nullptr, buffer, bufferSize, &sizeNeeded))
        return {PropertyRead::Status::Ok, sizeNeeded};
    // The last error must be read before any other system call can replace it.
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        return {PropertyRead::Status::InsufficientBuffer, sizeNeeded};
    return {};
}

bool Win32UsbDeviceSet::writeProperty(std::uint32_t index, std::uint32_t property, const std::uint8_t* value,
                                      std::uint32_t size)
{
    SP_DEVINFO_DATA* data = deviceData(index);
    return data && setupApi_.SetupDiSetDeviceRegistryPropertyA(set_, data, property, value, size);
}

bool Win32UsbDeviceSet::setClassInstallParams(std::uint32_t index, const PropertyChangeRequest& request)
{
    SP_DEVINFO_DATA* data = deviceData(index);
    if (!data)
        return false;
    SP_PROPCHANGE_PARAMS params{};
    // This is the header's own size, 8; the full 20 bytes go in the last argument below.
    params.ClassInstallHeader.cbSize = sizeof(params.ClassInstallHeader);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = request.stateChange;
    params.Scope = request.scope;
    params.HwProfile = request.hardwareProfile;
    return setupApi_.SetupDiSetClassInstallParamsA(set_, data, &params.ClassInstallHeader, sizeof(params));
}

bool Win32UsbDeviceSet::callClassInstaller(std::uint32_t installFunction, std::uint32_t index)
{
    SP_DEVINFO_DATA* data = deviceData(index);
    return data && setupApi_.SetupDiCallClassInstaller(installFunction, set_, data);
}

} // namespace platform::win32
