#pragma once

#include "link/DeviceRecord.h"

#include <cstdint>
#include <functional>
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
// - A probe without a serial number that comes back during its own installation is told by the
//   place it is plugged in (`portOf`, the device path when none is given): only one device at a
//   time sits at a port, and the job is installing that one.
// - A probe pulled out and plugged back in later is an arrival again.
class ProbeArrivals {
public:
    using PortOf = std::function<std::string(const DeviceRecord&)>;

    explicit ProbeArrivals(std::uint32_t settleMs = defaultSettleMs, PortOf portOf = {})
        : settleMs_(settleMs), portOf_(std::move(portOf))
    {
    }

    static constexpr std::uint32_t defaultSettleMs = 5000;

    // The probes of `listing` that arrived since the last call, in listing order. `nowTick` is
    // the platform clock's tick count.
    std::vector<DeviceRecord> update(const std::vector<DeviceRecord>& listing, std::uint32_t nowTick);

    // An installation for the probe began / ended, with its firmware installed or not; `probe`
    // is where the job last had it. After a failure the probe may be plugged in again at once for
    // another try.
    void jobStarted(const DeviceRecord& probe);
    void jobEnded(const DeviceRecord& probe, std::uint32_t nowTick, bool installed);

private:
    bool following(const DeviceRecord& probe, std::uint32_t nowTick) const;
    // What ties a probe to its running job: its serial number, or where it is plugged in.
    std::string jobKey(const DeviceRecord& probe) const;

    std::uint32_t settleMs_;
    PortOf portOf_;
    std::set<std::pair<std::string, std::string>> present_; // (serial, path) of the last listing
    std::map<std::string, int> busy_;                       // jobKey: jobs running
    std::map<std::string, std::uint32_t> installed_;        // serial: tick its firmware went in
};
