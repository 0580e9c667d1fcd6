#pragma once

#include "platform/DeviceEvents.h"
#include "platform/WakeSignal.h"

#include <cstdint>
#include <memory>

namespace sim {

class VirtualWorld;

// The world's plug and unplug as device notifications, when the world is set to give them.
class SimDeviceEvents final : public platform::DeviceEvents {
public:
    explicit SimDeviceEvents(VirtualWorld& world) : world_(world) {}

    std::unique_ptr<platform::DeviceEventStream> subscribe() override;

private:
    VirtualWorld& world_;
};

// One subscription: a device coming onto the bus or leaving it raises the stream's signal. Its
// wait lets the world's time pass, so what is due on the way (a probe coming back) happens.
class SimEventStream final : public platform::DeviceEventStream {
public:
    explicit SimEventStream(VirtualWorld& world);
    ~SimEventStream() override;
    SimEventStream(const SimEventStream&) = delete;
    SimEventStream& operator=(const SimEventStream&) = delete;

    bool valid() const { return signal_.valid(); }
    void deviceChanged(bool arrival);

    platform::EventWaitable waitable() const override { return signal_.waitable(); }
    platform::DeviceChanges drain() override;
    bool wait(std::uint32_t timeoutMs) override;

private:
    VirtualWorld& world_;
    platform::WakeSignal signal_;
    platform::DeviceChanges waiting_;
};

} // namespace sim
