#include "cli/ProbeSelection.h"

#include "link/Discovery.h"
#include "platform/Platform.h"

#include <algorithm>

namespace cli {

std::string usbPathOf(const DeviceRecord& probe) { return platform::deviceDatabase().usbPath(probe.devicePath); }

std::vector<DeviceRecord> attachedProbes(const std::vector<std::string>& paths)
{
    std::vector<DeviceRecord> probes = selectDevices(listAttachedUsbDevices(quorvexVendorId), quorvexVendorId, -1);
    if (!paths.empty())
        std::erase_if(probes, [&](const DeviceRecord& probe) {
            const std::string usbPath = usbPathOf(probe);
            return std::none_of(paths.begin(), paths.end(), [&](const std::string& path) {
                return path == usbPath || path == probe.devicePath;
            });
        });
    return probes;
}

} // namespace cli
