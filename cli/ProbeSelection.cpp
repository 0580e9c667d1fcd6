/*
 * Narrows the list in place with erase_if, which keeps the order of the probes that stay; a probe
 * stays if one path equals either of its two names.
 */
#include "cli/ProbeSelection.h"

#include "update/ProbeLink.h"
#include "update/ProbeSession.h"

#include <algorithm>

namespace cli {

std::vector<DeviceRecord> probesAtPaths(const std::vector<std::string>& paths)
{
    std::vector<DeviceRecord> probes = attachedProbes();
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
