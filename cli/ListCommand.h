#pragma once

#include "cli/CommandLine.h"
#include "cli/Console.h"

namespace cli {

// list: every attached probe, supported or not, as lines or (--json) as an array.
int listProbes(const Options& options, Console& console);

} // namespace cli
