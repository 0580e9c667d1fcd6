#pragma once

#include "link/DeviceRecord.h"

#include <string>
#include <vector>

namespace cli {

// The attached probes of the family in listing order; with `paths`, only those plugged in at one
// of them, named by USB path or by device path.
std::vector<DeviceRecord> probesAtPaths(const std::vector<std::string>& paths);

} // namespace cli
