#pragma once

#include "cli/CommandLine.h"
#include "cli/Console.h"

namespace cli {

// verify: asks the loader of the probe (every attached one with --all) for the checksum of the
// range the carried image occupies and compares it with the carried image's; erases and writes
// nothing. Exit status 0 when every one holds the carried image, exitImageDiffers when one does
// not, and install's statuses when a probe cannot be chosen, read or verified.
int verifyProbes(const Options& options, Console& console);

} // namespace cli
