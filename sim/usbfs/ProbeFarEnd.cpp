/*
 * Carries bulk and vendor transfers between a host and a virtual probe, queueing the probe's
 * answers in toHost_ until they are read. Leaving the bus takes two steps: a transfer marks the
 * device as Leaving, and the next one finds it gone and fails. comeBack() puts it on the bus again
 * with an empty queue and fresh bridge settings.
 */
#include "ProbeFarEnd.h"

#include "sim/FtdiFraming.h"

#include <algorithm>

namespace sim::usbfs {

ProbeFarEnd::ProbeFarEnd(const sim::ProbeConfig& config)
    : probe_(config), ftdi_(sim::hasFtdiBridge(config.productId))
{
}

// Stays false after a handover until the next transfer has turned Leaving into Off.
bool ProbeFarEnd::returning() const
{
    std::lock_guard lock(mutex_);
    return bus_ == Bus::Off && returning_;
}

void ProbeFarEnd::comeBack()
{
    std::lock_guard lock(mutex_);
    bus_ = Bus::On;
    returning_ = false;
    toHost_.clear();
    bridge_ = {};
}

bool ProbeFarEnd::onBus() const
{
    std::lock_guard lock(mutex_);
    return bus_ != Bus::Off;
}

// The caller holds mutex_. Unread answers and a partly received request are lost with the
// connection.
bool ProbeFarEnd::leaveIfDue()
{
    if (bus_ == Bus::Leaving) {
        bus_ = Bus::Off;
        toHost_.clear();
        probe_.dropPartialInput();
    }
    return bus_ == Bus::Off;
}

// A planned unplug waits here until the host has read the last queued byte.
void ProbeFarEnd::leaveOnceDrained()
{
    if (unplugWhenDrained_ && toHost_.empty()) {
        unplugWhenDrained_ = false;
        bus_ = Bus::Leaving;
    }
}

bool ProbeFarEnd::bulkOut(std::uint8_t, std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(mutex_);
    if (leaveIfDue())
        return false;
    std::vector<std::uint8_t> answers;
    switch (probe_.receive(bytes.data(), bytes.size(), answers)) {
    case sim::VirtualProbe::Action::None:
        break;
    case sim::VirtualProbe::Action::Reenumerate:
        // This transfer still succeeds; the device is gone from the next one on.
        bus_ = Bus::Leaving;
        returning_ = true;
        break;
    case sim::VirtualProbe::Action::Unplug:
        unplugWhenDrained_ = true;
        break;
    }
    toHost_.insert(toHost_.end(), answers.begin(), answers.end());
    leaveOnceDrained();
    return true;
}

// An empty result means either off the bus or nothing to read yet; onBus() tells them apart.
std::optional<std::vector<std::uint8_t>> ProbeFarEnd::bulkIn(std::uint8_t, std::size_t capacity,
                                                             std::chrono::steady_clock::duration waited)
{
    std::lock_guard lock(mutex_);
    if (leaveIfDue())
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes;
    if (ftdi_) {
        // The bridge answers even without data once its latency has passed: at 16 ms, a read that
        // has waited 10 ms gets nothing from an empty queue.
        if (!toHost_.empty() || waited >= std::chrono::milliseconds(bridge_.latencyMs))
            bytes = sim::frameForHost(toHost_, static_cast<std::uint32_t>(capacity));
    } else if (!toHost_.empty()) {
        // With 100 bytes queued and room for 64, one read takes 64 and the next 36.
        const auto end = toHost_.begin() + static_cast<std::ptrdiff_t>(std::min(capacity, toHost_.size()));
        bytes.emplace(toHost_.begin(), end);
        toHost_.erase(toHost_.begin(), end);
    }
    leaveOnceDrained();
    return bytes;
}

bool ProbeFarEnd::vendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t)
{
    std::lock_guard lock(mutex_);
    // The due departure is checked first, so it also takes effect on a probe without a bridge.
    if (leaveIfDue() || !ftdi_)
        return false;
    return sim::applyFtdiVendorRequest(request, value, bridge_, toHost_, &probe_);
}

} // namespace sim::usbfs
