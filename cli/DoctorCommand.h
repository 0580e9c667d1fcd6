#pragma once

#include "cli/Commands.h"

namespace cli {

// doctor: why a probe cannot be reached, each finding with the system's evidence and what to do.
int diagnoseAccess(const Options& options, Console& console);

} // namespace cli
