#include "cli/station/StationOptions.h"

namespace cli {

bool takeStationOption(const std::vector<std::string>& arguments, std::size_t& i, const std::string& word,
                       const std::optional<std::string>& attached, StationOptions& options, std::string& error)
{
    auto value = [&] { return optionValue(arguments, i, attached); };
    if (word == "--slots-only") {
        if (attached)
            error = word + " takes no value";
        options.slotsOnly = true;
        return true;
    }
    if (word == "--on-done") {
        // The program and its arguments, as they are, up to a lone "--" or the end.
        std::vector<std::string> program;
        if (attached)
            program.push_back(*attached);
        for (++i; i < arguments.size() && arguments[i] != "--"; ++i)
            program.push_back(arguments[i]);
        if (program.empty() || program.front().empty())
            error = "--on-done needs a program";
        else if (!options.onDone.empty())
            error = "--on-done is given once";
        options.onDone = std::move(program);
        return true;
    }
    if (word != "--slots" && word != "--learn-slots" && word != "--station" && word != "--csv" &&
        word != "--on-done-timeout")
        return false;
    std::optional<std::string> given = value();
    if (!given || given->empty()) {
        error = word + " needs a value";
        return true;
    }
    if (word == "--slots") {
        options.slots = *given;
    } else if (word == "--learn-slots") {
        options.learnSlots = *given;
    } else if (word == "--station") {
        options.station = *given;
    } else if (word == "--csv") {
        options.csv = *given;
    } else {
        std::uint32_t seconds = 0;
        bool number = given->size() <= 6;
        for (char c : *given) {
            number = number && c >= '0' && c <= '9';
            seconds = seconds * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (!number || seconds == 0)
            error = "--on-done-timeout wants a number of seconds from 1 to 999999";
        else
            options.onDoneTimeoutSeconds = seconds;
    }
    return true;
}

std::string stationMismatch(const StationOptions& options, bool watch)
{
    if (!options.any())
        return {};
    if (!watch)
        return "--slots, --slots-only, --learn-slots, --station, --csv, --on-done and --on-done-timeout apply to watch";
    if (options.learnSlots && (options.slots || options.slotsOnly || options.csv || !options.onDone.empty() ||
                               options.onDoneTimeoutSeconds || options.station))
        return "--learn-slots only learns the slots: no other station option with it";
    if (options.slotsOnly && !options.slots)
        return "--slots-only needs --slots";
    if (options.onDoneTimeoutSeconds && options.onDone.empty())
        return "--on-done-timeout needs --on-done";
    return {};
}

std::string stationUsageText()
{
    return "  --slots FILE     watch: names the USB ports of a station, one line per slot: the port\n"
           "                   (bus and ports on Linux, 1-4.2; the location path on Windows) and a\n"
           "                   label; every line, event and record then carries the slot's label,\n"
           "                   \"?\" at a port the file does not name\n"
           "  --slots-only     watch: leaves a probe at a port the slots file does not name alone\n"
           "  --learn-slots FILE\n"
           "                   watch: plug one probe into each slot in turn and type its label\n"
           "                   (Enter: the next number); FILE is written when it ends (Ctrl+C,\n"
           "                   Ctrl+D, --count N). Installs nothing\n"
           "  --station NAME   watch: the station's name in each record\n"
           "  --csv FILE       watch: appends one CSV row per unit to FILE (a header row first)\n"
           "  --on-done PROGRAM [ARG...]\n"
           "                   watch: runs PROGRAM after each unit, its arguments up to a lone\n"
           "                   \"--\"; directly, never through a\n"
           "                   shell; the unit's fields in QV_SLOT, QV_SERIAL, QV_MODEL,\n"
           "                   QV_VERSION_BEFORE, QV_VERSION_AFTER, QV_RESULT, QV_MESSAGE, QV_STATION\n"
           "  --on-done-timeout SECONDS\n"
           "                   watch: kills the program and what it started after SECONDS (30)\n";
}

} // namespace cli
