#pragma once

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/FleetCommands.h"

namespace cli {

// watch --learn-slots FILE: the operator plugs one probe into each slot in turn and names the
// slot (Enter: the next number). Ends at Ctrl+C while it waits for a probe, at the end of the
// input (Ctrl+D), or after --count slots; then FILE is replaced whole by the slots learned.
// Installs nothing.
int learnSlots(const Options& options, Console& console, const WatchSettings& settings);

} // namespace cli
