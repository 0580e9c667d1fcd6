#include "cli/station/Station.h"

#include "cli/DeviceText.h"
#include "cli/FailureText.h"
#include "platform/Processes.h"
#include "platform/TerminalWidth.h"
#include "update/ModelCatalogue.h"

#include <cstdio>
#include <optional>

namespace cli {
namespace {

constexpr std::size_t keptLines = 50;

const char* resultOf(FleetEventKind kind)
{
    return kind == FleetEventKind::Done ? "done" : kind == FleetEventKind::Skipped ? "skipped" : "failed";
}

// The time of day of a UTC ISO 8601 time.
std::string timeOfDay(const std::string& iso) { return iso.size() >= 19 ? iso.substr(11, 8) : iso; }

std::string checksumText(std::optional<std::uint32_t> checksum)
{
    if (!checksum)
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(*checksum));
    return text;
}

struct TableSize {
    unsigned columns;
    unsigned rows;
};

// Where the table stands on this terminal; a usual size for what the system does not say.
TableSize tableSize()
{
    const int columns = platform::terminalColumns();
    const int rows = platform::terminalRows();
    return {columns > 0 ? static_cast<unsigned>(columns) : 80u, rows > 0 ? static_cast<unsigned>(rows) : 24u};
}

SlotRow idleRow(const std::string& label)
{
    SlotRow row;
    row.label = label;
    row.phase = "idle";
    return row;
}

} // namespace

int Station::CaughtLines::overflow(int c)
{
    if (c == traits_type::eof())
        return traits_type::not_eof(c);
    if (c == '\n') {
        lines.push_back(std::move(partial_));
        partial_.clear();
        while (lines.size() > keptLines)
            lines.pop_front();
    } else {
        partial_.push_back(static_cast<char>(c));
    }
    return c;
}

Station::Station(Console& console) : console_(console), caught_{caughtStream_, caughtStream_, console.in, false} {}

Station::~Station() { finish(); }

std::unique_ptr<Station> Station::open(const Options& options, Console& console, std::string& error)
{
    const StationOptions& given = options.station;
    if (!given.slots && !given.station && !given.csv && given.onDone.empty())
        return nullptr;
    if (!given.onDone.empty()) {
        if (const std::string refusal = platform::programRefusal(given.onDone.front()); !refusal.empty()) {
            error = "--on-done: " + refusal + ". Name a program (.exe), or cmd.exe with arguments of your own only: "
                    "--on-done cmd.exe /d /c " + given.onDone.front() +
                    " -- (the unit's fields are in the environment; in the batch file read them as !QV_SERIAL! after "
                    "setlocal EnableDelayedExpansion, which reads no command in them)";
            return nullptr;
        }
    }
    std::unique_ptr<Station> station(new Station(console));
    if (given.slots) {
        std::optional<SlotsFile> slots = readSlotsFile(*given.slots, error);
        if (!slots)
            return nullptr;
        station->slots_ = std::move(*slots);
        station->haveSlots_ = true;
        for (const Slot& slot : station->slots_.slots)
            station->rows_.push_back(idleRow(slot.label));
    }
    station->slotsOnly_ = given.slotsOnly;
    station->name_ = given.station.value_or("");
    station->totals_.name = station->name_;
    if (options.log) {
        station->log_ = RecordFile::open(*options.log, RecordFile::Format::JsonLines, error);
        if (!station->log_) {
            error = "cannot open the log file " + *options.log + ": " + error;
            return nullptr;
        }
    }
    if (given.csv) {
        station->csv_ = RecordFile::open(*given.csv, RecordFile::Format::Csv, error);
        if (!station->csv_) {
            error = "cannot open the CSV file " + *given.csv + ": " + error;
            return nullptr;
        }
    }
    if (!given.onDone.empty())
        station->hooks_ = std::make_unique<UnitHooks>(
            given.onDone, given.onDoneTimeoutSeconds.value_or(defaultOnDoneTimeoutSeconds) * 1000u);
    station->tableShown_ = console.terminal && !options.json;
    return station;
}

std::string Station::slotAt(const std::string& usbPath) const
{
    if (!haveSlots_)
        return usbPath; // without a slots file each port is a slot of its own
    return slots_.labelAt(usbPath).value_or(std::string(unknownSlotLabel));
}

std::string Station::slotOfJob(std::size_t job) const
{
    auto unit = units_.find(job);
    return unit == units_.end() ? std::string(unknownSlotLabel) : rows_[unit->second.slot].label;
}

bool Station::admits(const DeviceRecord& probe, const std::string& usbPath, FleetReport& report)
{
    if (!slotsOnly_ || slots_.labelAt(usbPath))
        return true;
    report.line((probe.serialNumber.empty() ? std::string("(no serial number)") : shownText(probe.serialNumber)) +
                "  plugged in at " + shownText(usbPath) +
                ", a port the slots file does not name: left alone (--slots-only)");
    return false;
}

std::size_t Station::rowFor(const std::string& label)
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].label == label)
            return i;
    rows_.push_back(idleRow(label));
    return rows_.size() - 1;
}

void Station::jobStarted(std::size_t job, const DeviceRecord& probe, const std::string& usbPath)
{
    Unit unit;
    unit.slot = rowFor(slotAt(usbPath));
    unit.start = std::chrono::system_clock::now();
    units_[job] = unit;
    SlotRow& row = rows_[unit.slot];
    row.serial = probe.serialNumber.empty() ? "(no serial number)" : shownText(probe.serialNumber);
    const FirmwareCatalogueEntry* entry = modelEntryFor(probe);
    row.model = entry ? std::string(entry->modelName) : std::string();
    row.phase = "opening";
    row.percent = -1;
}

void Station::unitEnded(const FleetEvent& event, FleetReport& report)
{
    auto found = units_.find(event.job);
    if (found == units_.end()) {
        report.event(event);
        return;
    }
    Unit& unit = found->second;
    unit.event = event;
    UnitRecord& record = unit.record;
    record.station = name_;
    record.slot = rows_[unit.slot].label;
    record.serial = event.device.serialNumber;
    record.model = event.model;
    record.versionBefore = event.versionBefore;
    // What a failed unit holds is not known (it may be erased): no version is claimed for it.
    record.versionAfter = event.kind == FleetEventKind::Failed ? std::string() : event.versionAfter;
    record.imageChecksum = checksumText(event.imageChecksum);
    record.start = utcTimeText(unit.start);
    record.end = utcTimeText(std::chrono::system_clock::now());
    record.seconds = event.seconds;
    record.result = resultOf(event.kind);
    record.message = failureText(event);
    if (hooks_) {
        rows_[unit.slot].phase = "hook";
        rows_[unit.slot].percent = -1;
        hooks_->start(event.job, record);
        return;
    }
    this->record(unit, report);
    units_.erase(found);
}

void Station::record(Unit& unit, FleetReport& report)
{
    const bool hookFailed = !unit.record.hook.empty() && unit.record.hook != "exit status 0";
    for (RecordFile* file : {log_.get(), csv_.get()})
        if (file && !file->append(unit.record))
            report.notice("quorvex-update-cli: cannot write the record of " + shownText(unit.record.serial) +
                          " in slot " + shownText(unit.record.slot) + " to the disk");
    SlotRow& row = rows_[unit.slot];
    row.phase = "idle";
    row.percent = -1;
    row.lastResult = unit.record.result + (hookFailed ? ", hook failed" : "");
    row.lastTime = timeOfDay(unit.record.end);
    const bool failed = unit.event.kind == FleetEventKind::Failed || hookFailed;
    if (unit.event.kind == FleetEventKind::Done && !hookFailed) {
        ++row.done;
        ++totals_.done;
    } else if (failed) {
        ++row.failed;
        ++totals_.failed;
    }
    // The slot's label stays with the job's number while the report asks for it.
    report.event(unit.event);
    if (!unit.record.hook.empty() && hookFailed)
        report.line(shownText(unit.record.slot) + "  " + shownText(unit.record.serial) + "  --on-done program: " +
                    unit.record.hook);
}

void Station::poll(FleetReport& report, const std::vector<FleetJobStatus>& running)
{
    if (hooks_)
        for (const UnitHooks::Ended& ended : hooks_->ended()) {
            auto found = units_.find(ended.unit);
            if (found == units_.end())
                continue;
            found->second.record.hook = ended.outcome;
            record(found->second, report);
            units_.erase(found);
        }
    draw(running);
}

void Station::draw(const std::vector<FleetJobStatus>& running)
{
    if (!tableShown_)
        return;
    for (const FleetJobStatus& job : running) {
        auto found = units_.find(job.job);
        if (found == units_.end())
            continue;
        SlotRow& row = rows_[found->second.slot];
        row.phase = phaseText(job.phase).word;
        row.percent = job.phaseTotal ? static_cast<int>(static_cast<std::uint64_t>(std::min(job.phaseDone, job.phaseTotal)) * 100 / job.phaseTotal) : -1;
        if (!job.model.empty())
            row.model = job.model;
    }
    totals_.secondsUp = std::chrono::duration<double>(std::chrono::steady_clock::now() - up_).count();
    const TableSize size = tableSize();
    const std::vector<std::string> table =
        stationTable(totals_, rows_, {caughtLines_.lines.begin(), caughtLines_.lines.end()}, size.columns, size.rows);
    if (table == drawn_)
        return;
    std::string text;
    if (!tableEntered_) {
        // A screen of its own, as full-screen programs take: nothing scrolls it, and the
        // terminal's own lines come back when the table goes.
        text += "\x1b[?1049h";
        tableEntered_ = true;
    }
    text += "\x1b[H";
    for (std::size_t i = 0; i < table.size(); ++i)
        text += table[i] + "\x1b[K" + (i + 1 < table.size() ? "\r\n" : "");
    text += "\x1b[J";
    console_.out << text;
    console_.out.flush();
    drawn_ = table;
}

void Station::finish()
{
    if (!tableEntered_)
        return;
    tableEntered_ = false;
    console_.out << "\x1b[?1049l";
    for (std::size_t i = 0; i < drawn_.size() && i < rows_.size() + 2; ++i)
        console_.out << drawn_[i] << '\n';
    if (!caughtLines_.lines.empty())
        console_.out << caughtLines_.lines.back() << '\n';
    console_.out.flush();
}

} // namespace cli
