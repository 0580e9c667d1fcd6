#pragma once

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "update/ProbeArrivals.h"

#include <cstdint>

namespace cli {

// How watch follows the bus: on device notifications where the system gives them, else by
// listing.
struct WatchSettings {
    std::uint32_t listingPeriodMs = 1000;  // without device events: a listing this often
    std::uint32_t eventBackstopMs = 10000; // with them: a listing at least this often anyway
    std::uint32_t settleMs = ProbeArrivals::defaultSettleMs;
    std::uint32_t tickMs = 100; // the longest the loop waits before it looks at interrupts and rows
};

// install --all: every attached supported probe at once, one worker thread and one link each.
// Exits with success only when every one ended installed and verified.
int installAll(const Options& options, Console& console);

// watch: installs into each probe as it is plugged in, until interrupted or, with --once or
// --count, until that many probes have been taken on and their installations have ended.
int watchProbes(const Options& options, Console& console, const WatchSettings& settings = {});

} // namespace cli
