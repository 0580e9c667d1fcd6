#pragma once

#include "UsbfsEmulator.h"

#include "sim/VirtualProbe.h"

#include <deque>
#include <mutex>

namespace usbfs_test {

// A virtual probe of the sim behind an emulated usbfs node: bulk OUT bytes go to its firmware,
// its answers come back on bulk IN. Products 3 and 5 answer through the FTDI bridge's framing
// (two status bytes per 64-byte packet, a status-only packet after the latency time when idle)
// and act on the bridge's vendor requests (purge, latency timer, bit mode).
class ProbeFarEnd final : public UsbFarEnd {
public:
    explicit ProbeFarEnd(const sim::ProbeConfig& config);

    // The probe; look at it only while no transfer is under way.
    sim::VirtualProbe& probe() { return probe_; }
    // Times the firmware asked for something an emulated node cannot do (leave the bus).
    std::uint32_t unsupportedActions() const;

    bool bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> bytes) override;
    std::optional<std::vector<std::uint8_t>> bulkIn(std::uint8_t endpoint, std::size_t capacity,
                                                    std::chrono::steady_clock::duration waited) override;
    bool vendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t index) override;

private:
    mutable std::mutex mutex_;
    sim::VirtualProbe probe_;
    bool ftdi_;
    std::deque<std::uint8_t> toHost_;
    std::uint32_t latencyMs_;
    std::uint32_t unsupported_ = 0;
};

} // namespace usbfs_test
