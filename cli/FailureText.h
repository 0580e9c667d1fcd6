#pragma once

#include "update/FirmwareInstallation.h"
#include "update/Fleet.h"

#include <string>

namespace cli {

// What the command line says when the reopen cycle ran out: the last attempt's message ("cannot
// open device driver") reads as a missing access rule, which is not what happened.
inline std::string reopenRanOutText()
{
    const int seconds = static_cast<int>((reopenRetries + 1) * reopenPauseMs / 1000);
    return "the probe left the bus for its loader and was not back within " + std::to_string(seconds) + " s";
}

// A failure's text as the command line shows it.
inline std::string failureText(const HException& error)
{
    return dynamic_cast<const ReopenCycleRanOut*>(&error) ? reopenRanOutText() : error.message();
}

// A fleet job's message as the command line shows and records it.
inline std::string failureText(const FleetEvent& event)
{
    return event.reopenRanOut ? reopenRanOutText() : event.message;
}

} // namespace cli
