#pragma once

#include "link/DeviceRecord.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Tells, listing after listing, which probes have just been plugged in. A probe is known by its
// serial number and its device path together; one without a serial number by its path alone.
//
// - A probe in the listing that was not in the one before has arrived.
// - A probe that re-enumerates during its own installation (the handover of the models that
//   leave the bus for their loader) comes back under a new path with the same serial number: it
//   is the same job, not an arrival. So is one that comes back within `settleMs` after its new
//   firmware went in, since a probe may start that firmware by leaving the bus once more.
// - A probe pulled out and plugged back in later is an arrival again.
class ProbeArrivals {
public:
    explicit ProbeArrivals(std::uint32_t settleMs = defaultSettleMs) : settleMs_(settleMs) {}

    static constexpr std::uint32_t defaultSettleMs = 5000;

    // The probes of `listing` that arrived since the last call, in listing order. `nowTick` is
    // the platform clock's tick count.
    std::vector<DeviceRecord> update(const std::vector<DeviceRecord>& listing, std::uint32_t nowTick);

    // An installation for the probe began / ended, with its firmware installed or not. After a
    // failure the probe may be plugged in again at once for another try.
    void jobStarted(const DeviceRecord& probe);
    void jobEnded(const DeviceRecord& probe, std::uint32_t nowTick, bool installed);

private:
    bool following(const std::string& serial, std::uint32_t nowTick) const;

    std::uint32_t settleMs_;
    std::set<std::pair<std::string, std::string>> present_; // (serial, path) of the last listing
    std::map<std::string, int> busy_;                       // serial: jobs running
    std::map<std::string, std::uint32_t> installed_;        // serial: tick its firmware went in
};
