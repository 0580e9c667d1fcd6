#pragma once

#include "cli/CommandLine.h"

#include <string>
#include <vector>

namespace sim {
class VirtualWorld;
}

namespace cli {

// Plugs the virtual probes into `world`, each running firmware one version older than the
// carried one, and arms every fault in each of them, or in the one probe a fault names. Returns
// what is wrong with an option (an unknown model or fault, a fault for no such probe), or an
// empty text.
std::string setUpVirtualProbes(sim::VirtualWorld& world, const std::vector<VirtualProbeOption>& probes,
                               const std::vector<FaultOption>& faults);

// The models --virtual plugs in, for a sentence: "tallis, wren, heron or plover".
std::string virtualModelNames();

} // namespace cli
