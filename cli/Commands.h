#pragma once

#include "cli/CommandLine.h"
#include "cli/Console.h"

namespace cli {

// Runs the command of `options` against the probes the platform services reach (the system's,
// or a virtual world that serves them). Returns the exit status.
int runCommand(const Options& options, Console& console);

} // namespace cli
