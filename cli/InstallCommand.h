#pragma once

#include "cli/CommandLine.h"
#include "cli/Console.h"

namespace cli {

// install: the carried firmware into the one chosen probe, after a question unless --yes, and
// without --force only when the probe does not hold it already.
int installOne(const Options& options, Console& console);

} // namespace cli
