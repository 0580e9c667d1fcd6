#include "update/ProbeLink.h"

#include "link/Discovery.h"
#include "link/HException.h"

#include <algorithm>
#include <vector>

std::unique_ptr<HDataLink> openProbeLink(const DeviceRecord& device)
{
    std::unique_ptr<HDataLink> link = openDeviceLink(device);
    link->setTimeout(probeLinkTimeoutMs);
    return link;
}

namespace {

std::vector<DeviceRecord> lookalikes(const std::vector<DeviceRecord>& listed, const DeviceRecord& device)
{
    std::vector<DeviceRecord> alike;
    for (const DeviceRecord& record : selectDevices(listed, device.vendorId, device.productId))
        if (record.serialNumber == device.serialNumber)
            alike.push_back(record);
    return alike;
}

} // namespace

bool serialSinglesOut(const DeviceRecord& device)
{
    if (device.serialNumber.empty())
        return false;
    return lookalikes(listAttachedUsbDevices(device.vendorId), device).size() <= 1;
}

DeviceRecord rediscoverProbe(const DeviceRecord& device, bool serialSingular)
{
    const std::vector<DeviceRecord> alike = lookalikes(listAttachedUsbDevices(device.vendorId), device);
    if (serialSingular && !device.serialNumber.empty() && alike.size() == 1)
        return alike.front();
    for (const DeviceRecord& record : alike)
        if (record.devicePath == device.devicePath)
            return record;
    if (!alike.empty())
        throw HException("cannot open device driver");

    // Nothing like it is listed. Its old path is opened only while no other device holds it, of
    // any vendor.
    const std::vector<DeviceRecord> listed = listAttachedUsbDevices();
    if (std::any_of(listed.begin(), listed.end(),
                    [&](const DeviceRecord& record) { return record.devicePath == device.devicePath; }))
        throw HException("cannot open device driver");
    return device;
}
