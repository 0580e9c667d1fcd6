#pragma once

#include "cli/Commands.h"
#include "sim/VirtualWorld.h"

#include <string>
#include <vector>

namespace cli {

// The world --virtual runs in: the real clock, over USB full speed, so progress is visible.
sim::WorldOptions virtualWorldOptions();

// The whole program after its name: parses the arguments, answers --help and --version, and
// runs the command, against a virtual world of `virtualWorld` when --virtual is given. Returns
// the exit status.
int runCommandLine(const std::vector<std::string>& arguments, Console& console,
                   const sim::WorldOptions& virtualWorld = virtualWorldOptions());

} // namespace cli
