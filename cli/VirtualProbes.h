#pragma once

#include "cli/CommandLine.h"

#include <string>
#include <vector>

namespace sim {
class VirtualWorld;
}

namespace cli {

// Plugs the virtual probes into `world`, each running firmware one version older than the
// carried one, and arms every fault in each of them. Returns what is wrong with an option (an
// unknown model or fault), or an empty text.
std::string setUpVirtualProbes(sim::VirtualWorld& world, const std::vector<VirtualProbeOption>& probes,
                               const std::vector<FaultOption>& faults);

} // namespace cli
