/*
 * Plays the device side of an emulated node with a virtual probe's firmware. Bytes written to the
 * node are fed to the probe at once and its answers queue up in toHost_, from which later reads
 * are served, plain or framed by the FTDI bridge. The entry points take one mutex, since they
 * share that queue, the latency and the counter.
 */
#include "ProbeFarEnd.h"

#include "sim/FtdiFraming.h"

#include <algorithm>

namespace usbfs_test {

ProbeFarEnd::ProbeFarEnd(const sim::ProbeConfig& config)
    : probe_(config), ftdi_(sim::hasFtdiBridge(config.productId)), latencyMs_(sim::ftdiDefaultLatencyMs)
{
}

std::uint32_t ProbeFarEnd::unsupportedActions() const
{
    std::lock_guard lock(mutex_);
    return unsupported_;
}

bool ProbeFarEnd::bulkOut(std::uint8_t, std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> answers;
    if (probe_.receive(bytes.data(), bytes.size(), answers) != sim::VirtualProbe::Action::None)
        ++unsupported_;
    toHost_.insert(toHost_.end(), answers.begin(), answers.end());
    return true;
}

std::optional<std::vector<std::uint8_t>> ProbeFarEnd::bulkIn(std::uint8_t, std::size_t capacity,
                                                             std::chrono::steady_clock::duration waited)
{
    std::lock_guard lock(mutex_);
    if (ftdi_) {
        // An idle bridge holds a read back only until the latency time has passed; after that the
        // empty queue is framed too.
        if (toHost_.empty() && waited < std::chrono::milliseconds(latencyMs_))
            return std::nullopt;
        return sim::frameForHost(toHost_, static_cast<std::uint32_t>(capacity));
    }
    if (toHost_.empty())
        return std::nullopt;
    const auto end = toHost_.begin() + static_cast<std::ptrdiff_t>(std::min(capacity, toHost_.size()));
    std::vector<std::uint8_t> bytes(toHost_.begin(), end);
    toHost_.erase(toHost_.begin(), end);
    return bytes;
}

bool ProbeFarEnd::vendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t)
{
    std::lock_guard lock(mutex_);
    if (!ftdi_)
        return false;
    switch (request) {
    case sim::ftdiRequestReset:
        // Value 0 clears both directions, the purge values one each.
        if (value == 0 || value == sim::ftdiPurgeRx)
            toHost_.clear();
        if (value == 0 || value == sim::ftdiPurgeTx)
            probe_.dropPartialInput();
        return true;
    case sim::ftdiRequestSetLatencyTimer:
        // Only the low byte counts: 0x0100 gives 0, raised to 1.
        latencyMs_ = std::clamp<std::uint32_t>(value & 0xFFu, 1, 255);
        return true;
    case sim::ftdiRequestSetBitMode:
        return true;
    default:
        return false;
    }
}

} // namespace usbfs_test
