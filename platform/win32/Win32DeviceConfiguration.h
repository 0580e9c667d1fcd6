#pragma once

#include "platform/DeviceConfiguration.h"
#include "platform/win32/SetupApiBinding.h"

#include <optional>

namespace platform::win32 {

// One SetupDiGetClassDevsA snapshot of the present devices of the USB enumerator, all classes,
// read and changed through the binding; destroyed with the object.
class Win32UsbDeviceSet final : public UsbDeviceSet {
public:
    Win32UsbDeviceSet(SetupApiBinding& setupApi, HDEVINFO set) : setupApi_(setupApi), set_(set) {}
    ~Win32UsbDeviceSet() override;
    Win32UsbDeviceSet(const Win32UsbDeviceSet&) = delete;
    Win32UsbDeviceSet& operator=(const Win32UsbDeviceSet&) = delete;

    bool device(std::uint32_t index) override;
    PropertyRead readProperty(std::uint32_t index, std::uint32_t property, std::uint8_t* buffer,
                              std::uint32_t bufferSize) override;
    bool writeProperty(std::uint32_t index, std::uint32_t property, const std::uint8_t* value,
                       std::uint32_t size) override;
    bool setClassInstallParams(std::uint32_t index, const PropertyChangeRequest& request) override;
    bool callClassInstaller(std::uint32_t installFunction, std::uint32_t index) override;

private:
    // The device-information record of `index`: the one device() found last, or enumerated
    // anew; null when the set has no such device.
    SP_DEVINFO_DATA* deviceData(std::uint32_t index);

    struct Current {
        std::uint32_t index = 0;
        SP_DEVINFO_DATA data{};
    };

    SetupApiBinding& setupApi_;
    HDEVINFO set_;
    std::optional<Current> current_;
};

// The device configuration through the setup library. It shares the binding the device
// database made; where no listing has bound it yet, it binds it itself.
class Win32DeviceConfiguration final : public DeviceConfiguration {
public:
    explicit Win32DeviceConfiguration(SetupApiBinding& setupApi) : setupApi_(setupApi) {}

    std::unique_ptr<UsbDeviceSet> presentUsbDevices() override;

private:
    SetupApiBinding& setupApi_;
};

} // namespace platform::win32
