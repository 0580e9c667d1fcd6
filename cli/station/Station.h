#pragma once

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/FleetReport.h"
#include "cli/station/SlotsFile.h"
#include "cli/station/StationTable.h"
#include "cli/station/UnitHook.h"
#include "cli/station/UnitRecord.h"

#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <streambuf>
#include <deque>

namespace cli {

// watch as a production station: the slots its probes are plugged into, a record per unit to
// the log and the CSV file, the --on-done program per unit, and on a terminal the station table.
//
// A unit's record goes to the disk before the unit is reported: with a program after each unit,
// once that program ended, since the record tells how it ended.
class Station final : public SlotNames {
public:
    // Null when the options ask for no station. Otherwise a station, or none with `error` filled
    // when a file cannot be read or opened; nothing is started then.
    static std::unique_ptr<Station> open(const Options& options, Console& console, std::string& error);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // The console the report is to write to: on a terminal the table's, whose lines show under
    // the table; otherwise the one given.
    Console& reportConsole() { return tableShown_ ? caught_ : console_; }

    std::string slotAt(const std::string& usbPath) const override;
    std::string slotOfJob(std::size_t job) const override;

    // False for a probe at a port no slot names with --slots-only: a line says why.
    bool admits(const DeviceRecord& probe, const std::string& usbPath, FleetReport& report);
    void jobStarted(std::size_t job, const DeviceRecord& probe, const std::string& usbPath);
    // A job's last event: recorded and reported now, or once its program ended.
    void unitEnded(const FleetEvent& event, FleetReport& report);
    // Takes the programs that ended, and redraws the table.
    void poll(FleetReport& report, const std::vector<FleetJobStatus>& running);
    std::size_t hooksRunning() const { return hooks_ ? hooks_->running() : 0; }
    // Leaves the table, writing its last state as plain lines.
    void finish();

private:
    struct Unit {
        std::size_t slot = 0; // index into rows_
        std::chrono::system_clock::time_point start;
        FleetEvent event;
        UnitRecord record;
    };
    // The lines the report writes while the table is shown.
    class CaughtLines final : public std::streambuf {
    public:
        std::deque<std::string> lines;

    protected:
        int overflow(int c) override;
    private:
        std::string partial_;
    };

    explicit Station(Console& console);
    std::size_t rowFor(const std::string& label);
    void record(Unit& unit, FleetReport& report);
    void draw(const std::vector<FleetJobStatus>& running);

    Console& console_;
    SlotsFile slots_;
    bool haveSlots_ = false;
    bool slotsOnly_ = false;
    std::string name_;
    std::unique_ptr<RecordFile> log_;
    std::unique_ptr<RecordFile> csv_;
    std::unique_ptr<UnitHooks> hooks_;
    std::map<std::size_t, Unit> units_; // by job
    std::vector<SlotRow> rows_;
    StationTotals totals_;
    std::chrono::steady_clock::time_point up_ = std::chrono::steady_clock::now();

    bool tableShown_ = false;
    bool tableEntered_ = false;
    std::vector<std::string> drawn_;
    CaughtLines caughtLines_;
    std::ostream caughtStream_{&caughtLines_};
    Console caught_;
};

} // namespace cli
