#pragma once

#include "platform/DeviceConfiguration.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sim {

class VirtualWorld;
class VirtualDevice;

// The device configuration of the world: a snapshot of the present devices per set, in listing
// order, with their properties and failures from ConfigurationFace. The property change, once
// its request is set, restarts the device; restarted with the libusb filter among its upper
// filters, the device is seen by the virtual libusb.
class SimDeviceConfiguration final : public platform::DeviceConfiguration {
public:
    explicit SimDeviceConfiguration(VirtualWorld& world) : world_(world) {}
    std::unique_ptr<platform::UsbDeviceSet> presentUsbDevices() override;

private:
    VirtualWorld& world_;
};

class SimUsbDeviceSet final : public platform::UsbDeviceSet {
public:
    SimUsbDeviceSet(VirtualWorld& world, std::vector<VirtualDevice*> devices);
    ~SimUsbDeviceSet() override;
    SimUsbDeviceSet(const SimUsbDeviceSet&) = delete;
    SimUsbDeviceSet& operator=(const SimUsbDeviceSet&) = delete;

    bool device(std::uint32_t index) override;
    platform::PropertyRead readProperty(std::uint32_t index, std::uint32_t property, std::uint8_t* buffer,
                                        std::uint32_t bufferSize) override;
    bool writeProperty(std::uint32_t index, std::uint32_t property, const std::uint8_t* value,
                       std::uint32_t size) override;
    bool setClassInstallParams(std::uint32_t index, const platform::PropertyChangeRequest& request) override;
    bool callClassInstaller(std::uint32_t installFunction, std::uint32_t index) override;

    // A property's value as the device holds it now; none when it has none.
    static std::optional<std::vector<std::uint8_t>> propertyOf(VirtualDevice& device, std::uint32_t property);

private:
    VirtualDevice* at(std::uint32_t index) { return index < devices_.size() ? devices_[index] : nullptr; }

    VirtualWorld& world_;
    std::vector<VirtualDevice*> devices_;
};

} // namespace sim
