#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cli {

// One slot of the station as its row shows it. Texts of a device are given as a terminal may
// show them (shownText).
struct SlotRow {
    std::string label;
    std::string serial;     // the probe in it now or last; empty: none yet
    std::string model;
    std::string phase;      // "erasing", ..., "hook", or "idle"
    int percent = -1;       // of the phase; -1: none
    std::string lastResult; // "done", "failed", "skipped", with "hook failed" where it did
    std::string lastTime;   // UTC time of day the last unit ended, "18:23:09"
    unsigned done = 0;
    unsigned failed = 0;
};

struct StationTotals {
    std::string name;   // the station's name; may be empty
    unsigned done = 0;
    unsigned failed = 0;
    double secondsUp = 0;
};

// The station table: the station line, a header, one row per slot, then the latest lines the
// watch wrote. Every row is cut to `columns - 1` terminal cells, so that no terminal wraps it, and
// the table to `rows` rows, so that it never scrolls: the latest lines give way first, then the
// last slots.
std::vector<std::string> stationTable(const StationTotals& totals, const std::vector<SlotRow>& slots,
                                      const std::vector<std::string>& latestLines, std::size_t columns, std::size_t rows);

} // namespace cli
