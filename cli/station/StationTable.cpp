#include "cli/station/StationTable.h"

#include "cli/DeviceText.h"
#include "cli/TerminalText.h"

#include <algorithm>
#include <cstdio>

namespace cli {
namespace {

// `text` in a column of `width` terminal cells: cut with "~" when wider, padded when narrower.
std::string column(const std::string& text, std::size_t width)
{
    if (columnsOf(text) > width)
        return padToColumns(cutToColumns(text, width - 1) + "~", width);
    return padToColumns(text, width);
}

std::string upText(double seconds)
{
    const auto whole = static_cast<unsigned long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

constexpr double rateAfterSeconds = 60;

} // namespace

std::vector<std::string> stationTable(const StationTotals& totals, const std::vector<SlotRow>& slots,
                                      const std::vector<std::string>& latestLines, std::size_t columns, std::size_t rows)
{
    // A rate made from the first seconds says thousands an hour; it is shown once a minute's
    // worth of units stands behind it.
    char rate[32] = "-";
    const double hours = totals.secondsUp / 3600.0;
    if (totals.secondsUp >= rateAfterSeconds)
        std::snprintf(rate, sizeof rate, "%.1f", (totals.done + totals.failed) / hours);
    std::vector<std::string> table;
    // The name and the labels are the user's: escaped as a probe's texts are.
    table.push_back("Station " + (totals.name.empty() ? std::string("-") : shownText(totals.name)) + "  up " +
                    upText(totals.secondsUp) + "  " + std::to_string(totals.done) + " done, " +
                    std::to_string(totals.failed) + " failed  " + rate + " units/h");
    table.push_back(column("SLOT", 8) + " " + column("SERIAL", 14) + " " + column("MODEL", 15) + " " +
                    column("PHASE", 17) + " " + column("LAST", 22) + " DONE FAIL");
    for (const SlotRow& slot : slots) {
        std::string phase = slot.phase;
        if (slot.percent >= 0)
            phase += " " + std::to_string(slot.percent) + "%";
        const std::string last = slot.lastResult.empty() ? std::string("-") : slot.lastResult + " " + slot.lastTime;
        char counts[32];
        std::snprintf(counts, sizeof counts, " %4u %4u", slot.done, slot.failed);
        table.push_back(column(shownText(slot.label), 8) + " " + column(slot.serial.empty() ? "-" : slot.serial, 14) + " " +
                        column(slot.model.empty() ? "-" : slot.model, 15) + " " + column(phase, 17) + " " +
                        column(last, 22) + counts);
    }
    if (!latestLines.empty() && table.size() + 2 <= rows) {
        table.push_back("");
        const std::size_t room = rows - table.size();
        const std::size_t shown = std::min(room, latestLines.size());
        for (std::size_t i = latestLines.size() - shown; i < latestLines.size(); ++i)
            table.push_back(latestLines[i]);
    }
    if (rows > 0 && table.size() > rows)
        table.resize(rows);
    const std::size_t width = columns > 1 ? columns - 1 : 1;
    for (std::string& row : table)
        if (columnsOf(row) > width)
            row = cutToColumns(row, width);
    return table;
}

} // namespace cli
