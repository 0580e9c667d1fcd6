#include "update/ProbeLink.h"

#include "link/Discovery.h"
#include "link/HException.h"
#include "link/ProbeLinkFactory.h"
#include "platform/Platform.h"
#include "platform/UsbCapture.h"
#include "update/ModelCatalogue.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

std::atomic<ProbeAccess> chosenAccess{ProbeAccess::Window};

} // namespace

ProbeAccess probeAccess() { return chosenAccess.load(); }

ScopedProbeAccess::ScopedProbeAccess(ProbeAccess access) : previous_(chosenAccess.exchange(access)) {}

ScopedProbeAccess::~ScopedProbeAccess() { chosenAccess.store(previous_); }

namespace {

// What a capture of the session calls the probe: where it is plugged in, its model (with the vendor
// and product numbers a replay takes its identity from) and serial number.
void nameInCapture(const DeviceRecord& device)
{
    if (!platform::activeCapture())
        return;
    const FirmwareCatalogueEntry* entry = modelEntryFor(device);
    char ids[16];
    std::snprintf(ids, sizeof ids, "(%04x:%04x)", device.vendorId, device.productId);
    std::string description = (entry ? std::string(entry->modelName) : std::string("unsupported model")) + ' ' + ids;
    description += " serial " + device.serialNumber;
    platform::nameCapturedDevice(device.devicePath, {usbPathOf(device), description});
}

} // namespace

std::unique_ptr<HDataLink> openProbeLink(const DeviceRecord& device)
{
    nameInCapture(device);
    std::unique_ptr<HDataLink> link = openProbeLinkFor(device, chosenAccess.load());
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

std::string usbPathOf(const DeviceRecord& probe) { return platform::deviceDatabase().usbPath(probe.devicePath); }

ProbeMarks markProbe(const DeviceRecord& device)
{
    ProbeMarks marks;
    const std::vector<DeviceRecord> alike = lookalikes(listAttachedUsbDevices(device.vendorId), device);
    marks.serialSingular = !device.serialNumber.empty() && alike.size() <= 1;
    // Where the probe was last listed. A probe already gone keeps that port, as a port-based
    // device path keeps its place on Windows.
    std::string port = usbPathOf(device);
    if (port != device.devicePath)
        marks.port = std::move(port);
    return marks;
}

DeviceRecord rediscoverProbe(const DeviceRecord& device, const ProbeMarks& marks)
{
    const std::vector<DeviceRecord> alike = lookalikes(listAttachedUsbDevices(device.vendorId), device);
    if (marks.serialSingular && !device.serialNumber.empty() && alike.size() == 1)
        return alike.front();
    for (const DeviceRecord& record : alike)
        if (record.devicePath == device.devicePath)
            return record;
    // Only one device at a time sits at a port, so a lookalike there is this probe back from its
    // hand-over (a system that makes serial numbers up from the port does the same).
    if (!marks.port.empty())
        for (const DeviceRecord& record : alike)
            if (usbPathOf(record) == marks.port)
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
