#pragma once

#include "link/DeviceRecord.h"
#include "link/HDataLink.h"
#include "link/ProbeLinkFactory.h"

#include <cstdint>
#include <memory>
#include <string>

// The updater waits this long for any one loader exchange.
inline constexpr std::int32_t probeLinkTimeoutMs = 60000;

// The access path of every probe link opened from now on, process-wide: `Window` unless a
// front end has chosen another for the life of a ScopedProbeAccess.
ProbeAccess probeAccess();
class ScopedProbeAccess {
public:
    explicit ScopedProbeAccess(ProbeAccess access);
    ~ScopedProbeAccess();
    ScopedProbeAccess(const ScopedProbeAccess&) = delete;
    ScopedProbeAccess& operator=(const ScopedProbeAccess&) = delete;

private:
    ProbeAccess previous_;
};

// A link to the probe by the chosen access path (openProbeLinkFor), with the updater's time-out set. Raises what opening or setting it raises;
// a link that fails to take its time-out is closed before the error goes on.
std::unique_ptr<HDataLink> openProbeLink(const DeviceRecord& device);

// Where the probe is plugged in (see platform::DeviceDatabase::usbPath).
std::string usbPathOf(const DeviceRecord& probe);

// What tells this probe from its lookalikes while it re-enumerates, taken while it is on the bus.
struct ProbeMarks {
    // Its serial number is not empty and no other attached probe of the same vendor and product
    // has it (while the probe is off the bus a lookalike would seem to be the only one).
    bool serialSingular = false;
    // Where it is plugged in (platform::DeviceDatabase::usbPath), when the system names the place
    // apart from the device path; empty otherwise.
    std::string port;
};
ProbeMarks markProbe(const DeviceRecord& device);

// The record under which this probe is attached now. A probe that re-enumerates comes back under
// another device path, so it is found again by vendor, product and serial number while the serial
// number singles it out, or else as the lookalike at its port. Otherwise only the record whose
// device path is unchanged is the same probe. `device` itself when nothing is listed under its
// identity or its path: opening it then fails as for a probe that has gone. Raises "cannot open
// device driver" when no listed record can be told to be this probe, so nothing is ever opened
// in its place.
DeviceRecord rediscoverProbe(const DeviceRecord& device, const ProbeMarks& marks);
