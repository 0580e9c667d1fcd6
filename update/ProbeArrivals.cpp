#include "update/ProbeArrivals.h"

std::vector<DeviceRecord> ProbeArrivals::update(const std::vector<DeviceRecord>& listing, std::uint32_t nowTick)
{
    // A line flashes probe after probe: forget the ones long settled.
    std::erase_if(installed_, [&](const auto& installed) { return nowTick - installed.second >= settleMs_; });
    std::vector<DeviceRecord> arrived;
    std::set<std::pair<std::string, std::string>> present;
    for (const DeviceRecord& probe : listing) {
        auto key = std::make_pair(probe.serialNumber, probe.devicePath);
        if (!present_.contains(key) && !following(probe, nowTick))
            arrived.push_back(probe);
        // Probes held back as following are remembered too, so they do not become arrivals once
        // the settle time is over.
        present.insert(std::move(key));
    }
    present_ = std::move(present);
    return arrived;
}

std::string ProbeArrivals::jobKey(const DeviceRecord& probe) const
{
    // The prefixes keep a serial number from matching an identical port name.
    if (!probe.serialNumber.empty())
        return "s" + probe.serialNumber;
    return "p" + (portOf_ ? portOf_(probe) : probe.devicePath);
}

void ProbeArrivals::jobStarted(const DeviceRecord& probe) { ++busy_[jobKey(probe)]; }

void ProbeArrivals::jobEnded(const DeviceRecord& probe, std::uint32_t nowTick, bool installed)
{
    auto busy = busy_.find(jobKey(probe));
    if (busy != busy_.end() && --busy->second <= 0)
        busy_.erase(busy);
    if (installed && !probe.serialNumber.empty())
        installed_[probe.serialNumber] = nowTick;
    // The job saw its probe where it ended, even where no listing did (a hand-over back between
    // two listings): still there, it is that job's probe, not a new one to take on.
    present_.emplace(probe.serialNumber, probe.devicePath);
}

bool ProbeArrivals::following(const DeviceRecord& probe, std::uint32_t nowTick) const
{
    if (busy_.contains(jobKey(probe)))
        return true;
    // Once its job has ended, nothing ties a device without a serial number to the one it was.
    const std::string& serial = probe.serialNumber;
    if (serial.empty())
        return false;
    auto installed = installed_.find(serial);
    // Unsigned subtraction survives a tick wrap: from 4294967000 to 704 is 1000 ms. At exactly
    // settleMs_ the probe no longer follows.
    return installed != installed_.end() && nowTick - installed->second < settleMs_;
}
