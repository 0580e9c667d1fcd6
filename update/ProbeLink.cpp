#include "update/ProbeLink.h"

#include "link/Discovery.h"

std::unique_ptr<HDataLink> openProbeLink(const DeviceRecord& device)
{
    std::unique_ptr<HDataLink> link = openDeviceLink(device);
    link->setTimeout(probeLinkTimeoutMs);
    return link;
}

DeviceRecord rediscoverProbe(const DeviceRecord& device)
{
    for (const DeviceRecord& record : selectDevices(listAttachedUsbDevices(device.vendorId), device.vendorId, device.productId))
        if (record.serialNumber == device.serialNumber)
            return record;
    return device;
}
