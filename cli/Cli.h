#pragma once

#include "cli/Commands.h"

#include <string>
#include <vector>

namespace sim {
struct WorldOptions;
}

namespace cli {

// The whole program after its name: parses the arguments, answers --help and --version, and
// runs the command, against a virtual world when --virtual is given. Returns the exit status.
// That world runs on the real clock, over USB full speed, so progress is visible; tests give
// one of their own.
int runCommandLine(const std::vector<std::string>& arguments, Console& console);
int runCommandLine(const std::vector<std::string>& arguments, Console& console, const sim::WorldOptions& virtualWorld);

// Runs the command over the services in place, with the --capture file, when given, recording
// every transfer of it.
int runCapturedCommand(const Options& options, Console& console);

} // namespace cli
