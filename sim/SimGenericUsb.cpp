#include "sim/SimGenericUsb.h"

#include "sim/VirtualWorld.h"

#include <algorithm>

namespace sim {

platform::GenericUsbOpenResult SimGenericUsb::open(const std::string& devicePath)
{
    const WorldGuard guard(world_.lock_);
    world_.settle();
    VirtualDevice* device = world_.findAttachedProbe(devicePath);
    if (!device)
        return {nullptr, platform::GenericUsbFailure::Device};
    GenericUsbFace& face = device->access().generic;
    // A configured failure of None counts as no failure, and the open goes on.
    if (face.openFailure && *face.openFailure != platform::GenericUsbFailure::None)
        return {nullptr, *face.openFailure};
    if (face.open)
        return {nullptr, platform::GenericUsbFailure::Device};
    return {std::make_unique<SimGenericUsbDevice>(world_, *device), platform::GenericUsbFailure::None};
}

// Takes no lock of its own: open() constructs it with the guard held.
SimGenericUsbDevice::SimGenericUsbDevice(VirtualWorld& world, VirtualDevice& device)
    : world_(world), device_(device), session_(device.session_)
{
    device_.access_.generic.open = true;
    ++world_.handles_.genericUsbDevices;
}

SimGenericUsbDevice::~SimGenericUsbDevice()
{
    const WorldGuard guard(world_.lock_);
    device_.access_.generic.open = false;
    --world_.handles_.genericUsbDevices;
}

std::optional<std::uint8_t> SimGenericUsbDevice::endpointCount()
{
    const WorldGuard guard(world_.lock_);
    if (device_.access_.generic.settingsQueryFails)
        return std::nullopt;
    return static_cast<std::uint8_t>(device_.access_.endpoints.size());
}

std::optional<platform::UsbPipeInformation> SimGenericUsbDevice::queryPipe(std::uint8_t pipeIndex)
{
    const WorldGuard guard(world_.lock_);
    const DeviceAccess& access = device_.access_;
    // Indexes start at zero, so with two endpoints index 2 is already refused.
    if (access.generic.failingPipeQuery == pipeIndex || pipeIndex >= access.endpoints.size())
        return std::nullopt;
    const Endpoint& endpoint = access.endpoints[pipeIndex];
    return platform::UsbPipeInformation{endpoint.type, endpoint.address};
}

platform::UsbPipeTransfer SimGenericUsbDevice::refused() const
{
    return {false, 0, device_.alive(session_) ? platform::TransferStatus::Failed : platform::TransferStatus::NoDevice};
}

bool SimGenericUsbDevice::usable(std::uint8_t pipeId, bool in)
{
    world_.settle();
    // Bit 0x80 of a USB endpoint address marks an IN pipe: 0x81 passes this check for a read, 0x02
    // only for a write.
    if (!device_.alive(session_) || ((pipeId & 0x80) != 0) != in)
        return false;
    const std::vector<Endpoint>& endpoints = device_.access_.endpoints;
    return std::any_of(endpoints.begin(), endpoints.end(), [&](const Endpoint& e) {
        return e.address == pipeId && (e.type == platform::UsbPipeType::Bulk || e.type == platform::UsbPipeType::Interrupt);
    });
}

platform::UsbPipeTransfer SimGenericUsbDevice::readPipe(std::uint8_t pipeId, std::uint8_t* buffer, std::uint32_t length)
{
    const WorldGuard guard(world_.lock_);
    device_.access_.generic.transfers.push_back({pipeId, length});
    if (!usable(pipeId, true))
        return refused();
    if (length == 0)
        return {true, 0};
    const Nanos ready = device_.readReadyTime(world_.now(), length);
    if (ready == never)
        return {};
    world_.scheduler_.runUntil(ready, nullptr);
    if (!device_.alive(session_))
        return {false, 0, platform::TransferStatus::DeviceGone};
    std::vector<std::uint8_t> bytes = device_.takeForHost(length, world_.now());
    std::copy(bytes.begin(), bytes.end(), buffer);
    return {true, static_cast<std::uint32_t>(bytes.size())};
}

platform::UsbPipeTransfer SimGenericUsbDevice::writePipe(std::uint8_t pipeId, const std::uint8_t* buffer,
                                                        std::uint32_t length)
{
    const WorldGuard guard(world_.lock_);
    device_.access_.generic.transfers.push_back({pipeId, length});
    if (!usable(pipeId, false))
        return refused();
    if (device_.takeWriteFate() != VirtualDevice::WriteFate::Complete)
        return {};
    world_.scheduler_.runUntil(world_.now() + device_.wire().transferTime(length), nullptr);
    if (!device_.alive(session_))
        return {false, 0, platform::TransferStatus::DeviceGone};
    device_.fromHost({buffer, length}, world_.now());
    return {true, length};
}

} // namespace sim
