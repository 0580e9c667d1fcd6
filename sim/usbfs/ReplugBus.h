#pragma once

#include "ProbeFarEnd.h"
#include "UsbTestbed.h"
#include "UsbfsEmulator.h"

#include "platform/Clock.h"

#include <chrono>
#include <memory>
#include <string>

namespace sim::usbfs {

// One probe on an emulated bus that follows it off and back on, and the clock the program waits
// on. A sleep lets its time pass at once (real time passes as well) and brings sysfs up to date as
// udev would have by then: a device that has left the bus is taken out with its node, and one that
// re-enumerates is back after its delay under the next device number, serial unchanged.
class ReplugBus final : public platform::Clock {
public:
    explicit ReplugBus(const sim::ProbeConfig& config);
    ~ReplugBus() override;
    ReplugBus(const ReplugBus&) = delete;
    ReplugBus& operator=(const ReplugBus&) = delete;

    void sleep(std::uint32_t ms) override;
    std::uint32_t tickCount() override;
    std::optional<std::chrono::nanoseconds> highResolutionNow() override;

    // Brings sysfs up to date now. A node this process still holds open stays until it is closed.
    void settle();

    UsbTestbed& testbed() { return testbed_; }
    sim::VirtualProbe& probe() { return farEnd_.probe(); }
    // The emulation of the node the device has now; null while it is off the bus.
    UsbfsEmulator* usbfs() { return usbfs_.get(); }
    const std::string& node() const { return node_; }
    // Times the device has come onto the bus.
    unsigned enumerations() const { return enumerations_; }
    std::uint32_t sleeps() const { return sleeps_; }
    // URBs ended with ESHUTDOWN on the nodes the device has left.
    std::uint32_t urbsShutDownOnLeaving() const { return shutDownOnLeaving_; }

private:
    std::chrono::nanoseconds now() const;
    void plugIn();

    UsbTestbed testbed_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::nanoseconds slept_{0};
    std::uint32_t sleeps_ = 0;
    sim::ProbeConfig config_;
    ProbeFarEnd farEnd_;
    FakeUsbDevice device_;
    std::string node_;
    std::unique_ptr<UsbfsEmulator> usbfs_;
    std::chrono::nanoseconds leftAt_{0};
    unsigned enumerations_ = 0;
    std::uint32_t shutDownOnLeaving_ = 0;
};

} // namespace sim::usbfs
