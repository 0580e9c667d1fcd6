#pragma once

#include <cstddef>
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

    bool any() const
    {
        return slots || slotsOnly || learnSlots || station || csv || !onDone.empty() || onDoneTimeoutSeconds;
    }
};

inline constexpr std::uint32_t defaultOnDoneTimeoutSeconds = 30;

// The value of the option at `arguments[i]`: the one attached after "=", else the next argument
// (moving `i` onto it); none when there is neither.
inline std::optional<std::string> optionValue(const std::vector<std::string>& arguments, std::size_t& i,
                                              const std::optional<std::string>& attached)
{
    if (attached)
        return attached;
    if (i + 1 < arguments.size())
        return arguments[++i];
    return std::nullopt;
}

// Takes the station option `word` (its value attached after "=" when `attached`) at
// `arguments[i]`, moving `i` past what it consumed. False when `word` is none of them; `error`
// filled when it is one but its value is missing or wrong.
bool takeStationOption(const std::vector<std::string>& arguments, std::size_t& i, const std::string& word,
                       const std::optional<std::string>& attached, StationOptions& options, std::string& error);

// What does not fit: empty when the station options make sense for a watch (`watch` true) or
// for no other command (none given).
std::string stationMismatch(const StationOptions& options, bool watch);

// The options' lines of the usage text.
std::string stationUsageText();

} // namespace cli
