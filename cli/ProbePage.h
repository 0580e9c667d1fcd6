#pragma once

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "link/DeviceRecord.h"
#include "update/ProbeSession.h"

#include <optional>

namespace cli {

// The one probe a command is for (--serial, --path), or the exit status that says why there is
// none, told on `console.err`.
struct Choice {
    std::optional<DeviceRecord> device;
    int status = exitSuccess;
};
Choice chooseProbe(const Options& options, Console& console);

// The chosen probe, read as the window's device page reads it, or the exit status that says why
// there is none, told on `console.err`.
struct PageOrStatus {
    std::optional<ProbeSession> page;
    int status = exitSuccess;
};
PageOrStatus openPage(const Options& options, Console& console);

} // namespace cli
