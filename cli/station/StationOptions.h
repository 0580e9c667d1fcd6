#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// watch as a production station: slots by USB port, a record per unit, a program per unit.
struct StationOptions {
    std::optional<std::string> slots;      // --slots FILE
    bool slotsOnly = false;                // --slots-only: a probe at a port no slot names is left alone
    std::optional<std::string> learnSlots; // --learn-slots FILE
    std::optional<std::string> station;    // --station NAME
    std::optional<std::string> csv;        // --csv FILE
    std::vector<std::string> onDone;       // --on-done PROGRAM [ARG...] --
    std::optional<std::uint32_t> onDoneTimeoutSeconds; // --on-done-timeout SECONDS (30)
};

inline constexpr std::uint32_t defaultOnDoneTimeoutSeconds = 30;

// What does not fit between the station options of a watch: empty when they make sense together.
// (Whether they stand with watch at all, the option table says.)
std::string stationMismatch(const StationOptions& options);

} // namespace cli
