#pragma once

#include "cli/CommandLine.h"
#include "cli/Console.h"

namespace cli {

// install --dry-run, install --all --dry-run, watch --dry-run: the probes the command would take
// on now, each read as the device page reads it (its loader information, no connect), and what
// would be done: the version now -> the carried one, "would install" or "would skip". Nothing is
// connected to, erased or written. A skip is foretold from the installed header; the installation
// itself decides by the loader's checksum.
int planInstallation(const Options& options, Console& console);

} // namespace cli
