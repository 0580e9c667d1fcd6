#pragma once

#include "link/DeviceRecord.h"
#include "link/HDataLink.h"

#include <cstdint>
#include <memory>

// The updater waits this long for any one loader exchange.
inline constexpr std::int32_t probeLinkTimeoutMs = 60000;

// A link to the probe, with the updater's time-out set. Raises what opening or setting it raises;
// a link that fails to take its time-out is closed before the error goes on.
std::unique_ptr<HDataLink> openProbeLink(const DeviceRecord& device);

// The record under which this probe is attached now. A probe that re-enumerates comes back under
// another device path, so it is found again by vendor, product and serial number; `device` itself
// when no such probe is listed.
DeviceRecord rediscoverProbe(const DeviceRecord& device);
