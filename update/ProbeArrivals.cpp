#include "update/ProbeArrivals.h"

std::vector<DeviceRecord> ProbeArrivals::update(const std::vector<DeviceRecord>& listing, std::uint32_t nowTick)
{
    // A line flashes probe after probe: forget the ones long settled.
    std::erase_if(installed_, [&](const auto& installed) { return nowTick - installed.second >= settleMs_; });
    std::vector<DeviceRecord> arrived;
    std::set<std::pair<std::string, std::string>> present;
    for (const DeviceRecord& probe : listing) {
        auto key = std::make_pair(probe.serialNumber, probe.devicePath);
        if (!present_.contains(key) && !following(probe.serialNumber, nowTick))
            arrived.push_back(probe);
        present.insert(std::move(key));
    }
    present_ = std::move(present);
    return arrived;
}

void ProbeArrivals::jobStarted(const DeviceRecord& probe)
{
    if (!probe.serialNumber.empty())
        ++busy_[probe.serialNumber];
}

void ProbeArrivals::jobEnded(const DeviceRecord& probe, std::uint32_t nowTick, bool installed)
{
    if (probe.serialNumber.empty())
        return;
    auto busy = busy_.find(probe.serialNumber);
    if (busy != busy_.end() && --busy->second <= 0)
        busy_.erase(busy);
    if (installed)
        installed_[probe.serialNumber] = nowTick;
}

bool ProbeArrivals::following(const std::string& serial, std::uint32_t nowTick) const
{
    // Without a serial number nothing ties a device to the one it was before.
    if (serial.empty())
        return false;
    if (busy_.contains(serial))
        return true;
    auto installed = installed_.find(serial);
    return installed != installed_.end() && nowTick - installed->second < settleMs_;
}
