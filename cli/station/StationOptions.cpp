#include "cli/station/StationOptions.h"

namespace cli {

std::string stationMismatch(const StationOptions& options)
{
    if (options.learnSlots && (options.slots || options.slotsOnly || options.csv || !options.onDone.empty() ||
                               options.onDoneTimeoutSeconds || options.station))
        return "--learn-slots only learns the slots: no other station option with it";
    if (options.slotsOnly && !options.slots)
        return "--slots-only needs --slots";
    if (options.onDoneTimeoutSeconds && options.onDone.empty())
        return "--on-done-timeout needs --on-done";
    return {};
}

} // namespace cli
