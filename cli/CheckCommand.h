#pragma once

#include "cli/CommandLine.h"
#include "cli/Console.h"

namespace cli {

// check: whether the probe's installed firmware is at least --min-version (the carried version
// when none is given), read from the loader information alone. Exit status 0 when it is,
// exitTooOld when it is older or missing, install's statuses when the probe cannot be chosen or
// read.
int checkVersion(const Options& options, Console& console);

} // namespace cli
