#pragma once

#include "platform/GenericUsb.h"

#include <cstdint>
#include <string>

namespace sim {

class VirtualWorld;
class VirtualDevice;

// The generic USB driver over the world's probes, opened by their device path. A device takes
// one open at a time; its pipes are the device's endpoints (DeviceAccess::endpoints). Bytes
// written to an OUT pipe go to the probe, reads from an IN pipe take what it sent.
//
// Transfers have no time-out, as on the system. A transfer that nothing would ever complete
// (a read with nothing coming, a stalled write) fails at once instead of hanging the test.
class SimGenericUsb final : public platform::GenericUsb {
public:
    explicit SimGenericUsb(VirtualWorld& world) : world_(world) {}
    platform::GenericUsbOpenResult open(const std::string& devicePath) override;

private:
    VirtualWorld& world_;
};

class SimGenericUsbDevice final : public platform::GenericUsbDevice {
public:
    SimGenericUsbDevice(VirtualWorld& world, VirtualDevice& device);
    ~SimGenericUsbDevice() override;
    SimGenericUsbDevice(const SimGenericUsbDevice&) = delete;
    SimGenericUsbDevice& operator=(const SimGenericUsbDevice&) = delete;

    std::optional<std::uint8_t> endpointCount() override;
    std::optional<platform::UsbPipeInformation> queryPipe(std::uint8_t pipeIndex) override;
    platform::UsbPipeTransfer readPipe(std::uint8_t pipeId, std::uint8_t* buffer, std::uint32_t length) override;
    platform::UsbPipeTransfer writePipe(std::uint8_t pipeId, const std::uint8_t* buffer, std::uint32_t length) override;

private:
    // True when the device is still on the bus and `pipeId` is one of its data pipes of that direction.
    bool usable(std::uint8_t pipeId, bool in);
    // A transfer that could not start: why, as the device stands.
    platform::UsbPipeTransfer refused() const;

    VirtualWorld& world_;
    VirtualDevice& device_;
    std::uint64_t session_;
};

} // namespace sim
