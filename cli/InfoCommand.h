#pragma once

#include "cli/CommandLine.h"
#include "cli/Console.h"

namespace cli {

// info: the chosen probe's model, serial number, loader, installed and carried firmware, and
// (--notes) the carried release notes, as lines or (--json) as an object.
int showInfo(const Options& options, Console& console);

} // namespace cli
