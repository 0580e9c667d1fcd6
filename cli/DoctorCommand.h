#pragma once

#include "cli/CommandLine.h"
#include "cli/Console.h"

#include <string>

namespace cli {

// The line the "no probe" and "cannot open" errors, and the listing, end with.
inline constexpr const char* doctorHint = "A probe missing or not opening? 'quorvex-update-cli doctor' tells why.";

// After a failure: how to make a capture of the session to send with a report, or, when one is
// being made, that it is there to send.
std::string captureHint(const Options& options);

// Whether an error of opening a probe is about reaching it (the node, the driver, another
// program holding it), which the doctor looks into.
bool aboutReachingTheProbe(const std::string& message);

// doctor: why a probe cannot be reached, each finding with the system's evidence and what to do.
int diagnoseAccess(const Options& options, Console& console);

} // namespace cli
