#pragma once

#include "UsbfsEmulator.h"

#include "sim/FtdiFraming.h"
#include "sim/VirtualProbe.h"

#include <deque>
#include <mutex>

namespace sim::usbfs {

// A virtual probe of the sim behind an emulated usbfs node: bulk OUT bytes go to its firmware,
// its answers come back on bulk IN. Products 3 and 5 answer through the FTDI bridge's framing
// (two status bytes per 64-byte packet, a status-only packet after the latency time when idle)
// and act on the bridge's vendor requests (purge, latency timer, bit mode).
//
// When the firmware hands over and re-enumerates, or its planned unplug is due (once the host has
// read the answers sent so far), the device leaves the bus at the host's next transfer, which ends
// with it. A test puts it back with comeBack().
class ProbeFarEnd final : public UsbFarEnd {
public:
    explicit ProbeFarEnd(const sim::ProbeConfig& config);

    // The probe; look at it only while no transfer is under way.
    sim::VirtualProbe& probe() { return probe_; }

    // Off the bus and due back (it re-enumerates), rather than pulled out.
    bool returning() const;
    // Back on the bus after leaving it: the bridge's settings are its power-on ones.
    void comeBack();
    bool onBus() const override;

    bool bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> bytes) override;
    std::optional<std::vector<std::uint8_t>> bulkIn(std::uint8_t endpoint, std::size_t capacity,
                                                    std::chrono::steady_clock::duration waited) override;
    bool vendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t index) override;

private:
    mutable std::mutex mutex_;
    sim::VirtualProbe probe_;
    bool ftdi_;
    std::deque<std::uint8_t> toHost_;
    sim::FtdiSettings bridge_;
    enum class Bus { On, Leaving, Off } bus_ = Bus::On;
    bool unplugWhenDrained_ = false;
    bool returning_ = false;

    // True when the device is off the bus from this call on.
    bool leaveIfDue();
    // A planned unplug becomes due once the host has read everything sent so far.
    void leaveOnceDrained();
};

} // namespace sim::usbfs
