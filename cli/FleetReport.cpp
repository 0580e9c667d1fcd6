#include "cli/FleetReport.h"

#include "cli/DeviceText.h"
#include "cli/EventLog.h"
#include "cli/FailureText.h"
#include "cli/JsonText.h"
#include "cli/ProbeSelection.h"
#include "cli/TerminalText.h"
#include "update/ProbeLink.h"
#include "update/ProbeSession.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <ostream>

namespace cli {
namespace {

constexpr int rowBarWidth = 10;
constexpr std::size_t rowSerialWidth = 12;
constexpr std::size_t rowModelWidth = 14;
constexpr std::size_t rowPhaseWidth = 13;

// The placeholder is wider than the serial column, so a row shows it cut, as "(no serial ~", while
// an unaligned line has it whole.
std::string serialText(const DeviceRecord& probe)
{
    // A device's text never drives the terminal.
    return probe.serialNumber.empty() ? "(no serial number)" : shownText(probe.serialNumber);
}

std::string secondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// One event as a JSON object; every object has every key, null where it does not apply.
struct JsonEvent {
    JsonEvent(const char* eventName, const DeviceRecord* eventProbe, std::string eventPath)
        : name(eventName), probe(eventProbe), path(std::move(eventPath))
    {
    }

    const char* name;
    const DeviceRecord* probe;
    std::string path; // where the probe is plugged in
    std::string model;
    std::optional<InstallPhase> phase;
    std::string versionBefore;
    std::string versionAfter;
    std::optional<std::uint32_t> bytes;
    std::optional<double> seconds;
    std::string message;
    std::optional<std::string> slot; // with slots only

    std::string text() const
    {
        auto textOrNull = [](const std::string& value) { return value.empty() ? std::string("null") : jsonString(value); };
        std::string out = "{\"event\": " + jsonString(name);
        out += ", \"serial\": " + (probe ? jsonString(probe->serialNumber) : std::string("null"));
        out += ", \"model\": " + textOrNull(model);
        out += ", \"path\": " + (probe ? jsonString(path) : std::string("null"));
        out += ", \"phase\": " + (phase ? jsonString(phaseText(*phase).name) : std::string("null"));
        out += ", \"versionBefore\": " + textOrNull(versionBefore);
        out += ", \"versionAfter\": " + textOrNull(versionAfter);
        out += ", \"bytes\": " + (bytes ? std::to_string(*bytes) : std::string("null"));
        char number[32] = "null";
        if (seconds)
            std::snprintf(number, sizeof number, "%.3f", *seconds);
        out += ", \"seconds\": ";
        out += number;
        out += ", \"message\": " + textOrNull(message);
        if (slot)
            out += ", \"slot\": " + jsonString(*slot);
        return out + "}";
    }
};

JsonEvent jsonOf(const FleetEvent& event)
{
    JsonEvent json("phase", &event.device, event.usbPath);
    switch (event.kind) {
    case FleetEventKind::Phase:
        json.name = "phase";
        break;
    case FleetEventKind::Done:
        json.name = "done";
        break;
    case FleetEventKind::Failed:
        json.name = "failed";
        break;
    case FleetEventKind::Skipped:
        json.name = "skipped";
        break;
    }
    json.model = event.model;
    json.phase = event.phase;
    json.versionBefore = event.versionBefore;
    json.versionAfter = event.versionAfter;
    // Bytes mean something for the phases that go over the image, and for the image installed.
    if (event.kind == FleetEventKind::Done || (event.kind == FleetEventKind::Phase && event.bytes != 0))
        json.bytes = event.bytes;
    json.seconds = event.seconds;
    json.message = failureText(event);
    return json;
}

// The serial number and model at the head of a line; in the rows' columns when `aligned`.
std::string lineHead(const DeviceRecord& probe, const std::string& model, bool aligned)
{
    // Result lines pad only where rows are shown, so that both share columns; elsewhere two spaces
    // separate the fields.
    if (!aligned)
        return serialText(probe) + "  " + model + "  ";
    return padToColumns(serialText(probe), rowSerialWidth) + "  " + padToColumns(model, rowModelWidth) + "  ";
}

std::string resultLine(const FleetEvent& event, bool aligned)
{
    // The installed version's build text comes from the probe.
    const std::string before = event.versionBefore.empty() ? "?" : shownText(event.versionBefore);
    const std::string head = lineHead(event.device, event.model, aligned);
    if (event.kind == FleetEventKind::Skipped)
        return head + before + "  skipped, " + event.message;
    return head + before + " -> " + event.versionAfter + "  " + secondsText(event.seconds) + "  " +
           (event.kind == FleetEventKind::Done ? std::string("done") : failureText(event));
}

// How much of a row is shown, most first; each level drops what matters least of the one before.
enum class RowDetail { Full, NoBar, ShortModel, ShortPhase, Least };
// Must keep the order of the enumeration: rows are tried in this order, and the row text compares
// levels with >=, so a later level also has the cuts of the earlier ones.
constexpr RowDetail rowDetails[] = {RowDetail::Full, RowDetail::NoBar, RowDetail::ShortModel, RowDetail::ShortPhase,
                                    RowDetail::Least};

// Drops the family name only at the start; a model without it comes back unchanged.
std::string shortModel(const std::string& model)
{
    constexpr std::string_view family = "Quorvex ";
    return model.starts_with(family) ? model.substr(family.size()) : model;
}

// The detail defaults to Full because progress compares rows by their fullest text, whatever level
// is on the screen.
std::string rowText(const FleetJobStatus& job, RowDetail detail = RowDetail::Full)
{
    const bool least = detail == RowDetail::Least;
    const std::size_t serialWidth = least ? 8 : rowSerialWidth;
    std::string serial = serialText(job.device);
    // One column is kept for the "~" that marks a cut serial number, so the result still fits its
    // column: 11 columns and the mark at width 12.
    if (columnsOf(serial) > serialWidth)
        serial = cutToColumns(serial, serialWidth - 1) + "~";
    serial = padToColumns(serial, serialWidth);
    const bool shortened = detail >= RowDetail::ShortModel;
    std::string model = padToColumns(shortened ? shortModel(job.model) : job.model, shortened ? 6 : rowModelWidth);
    std::string phase = padToColumns(phaseText(job.phase).word, detail >= RowDetail::ShortPhase ? 0 : rowPhaseWidth);
    const char* gap = least ? " " : "  ";
    std::string text = serial + gap + model + gap + phase + gap;
    // A phase with a total of zero gets neither bar nor percentage, which also keeps the divisions
    // below from dividing by zero.
    if (job.phaseTotal != 0 && detail != RowDetail::Full) {
        const std::uint32_t done = std::min(job.phaseDone, job.phaseTotal);
        char percent[8];
        // Widened to 64 bits first, since a count above 42,949,672 times 100 no longer fits 32
        // bits. The buffer has room for "100%" and its terminator.
        std::snprintf(percent, sizeof percent, "%3u%%", static_cast<unsigned>(static_cast<std::uint64_t>(done) * 100 / job.phaseTotal));
        text += percent;
        text += gap;
    } else if (job.phaseTotal != 0) {
        // Held to the total, so the filled part cannot exceed the bar and the unsigned subtraction
        // for the dots cannot wrap.
        const std::uint32_t done = std::min(job.phaseDone, job.phaseTotal);
        // Rounds down: 3 of 8 gives 30 / 8, so 3 marks and 7 dots, beside 37%. The bar is full
        // only when the phase is complete.
        const auto filled = static_cast<std::size_t>(static_cast<std::uint64_t>(done) * rowBarWidth / job.phaseTotal);
        text.push_back('[');
        text.append(filled, '#');
        text.append(static_cast<std::size_t>(rowBarWidth) - filled, '.');
        text += "] ";
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3u%%", static_cast<unsigned>(static_cast<std::uint64_t>(done) * 100 / job.phaseTotal));
        text += percent;
        text += "  ";
    }
    return text + secondsText(job.seconds);
}

} // namespace

// The console and the log are borrowed and must outlive the report, whose destructor still writes
// to the console if rows are drawn.
FleetReport::FleetReport(Console& console, bool json, EventLog* log, bool showArrivals)
    : console_(console), json_(json), rows_(console.terminal && !json), log_(log), showArrivals_(showArrivals)
{
}

FleetReport::~FleetReport() { clearRows(); }

void FleetReport::arrival(const DeviceRecord& probe, const std::string& usbPath, const std::string& model)
{
    JsonEvent arrived("arrival", &probe, usbPath);
    arrived.model = model;
    std::string slot;
    if (slots_)
        arrived.slot = slot = slots_->slotAt(usbPath);
    const std::string head = slots_ ? shownText(slot) + "  " : std::string();
    json(arrived.text());
    if (showArrivals_ && !json_)
        line(head + lineHead(probe, model.empty() ? std::string("not supported") : model, rows_) + "plugged in at " +
             shownText(usbPath));
    if (!model.empty())
        return;
    // Nothing to install: the window shows no page for such a probe.
    count(probe, usbPath, Outcome::Unsupported);
    const std::string message = statusPhrase(ProbeSituation::Unsupported);
    JsonEvent skipped("skipped", &probe, usbPath);
    skipped.message = message;
    skipped.slot = arrived.slot;
    json(skipped.text());
    if (!json_)
        line(head + lineHead(probe, "not supported", rows_) + "skipped, " + message);
}

void FleetReport::event(const FleetEvent& event)
{
    JsonEvent object = jsonOf(event);
    if (slots_)
        object.slot = slots_->slotOfJob(event.job);
    json(object.text());
    if (event.kind == FleetEventKind::Phase)
        return;
    // Its row goes as its line comes.
    for (std::size_t i = 0; i < rowJobs_.size(); ++i)
        if (rowJobs_[i].job == event.job) {
            clearRows();
            rowJobs_.erase(rowJobs_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    count(event.device, event.usbPath, event.kind == FleetEventKind::Done     ? Outcome::Done
                        : event.kind == FleetEventKind::Failed ? Outcome::Failed
                                                               : Outcome::Skipped);
    if (!json_)
        line((slots_ ? shownText(*object.slot) + "  " : std::string()) + resultLine(event, rows_));
}

namespace {

// A probe as the tally tells it apart from others; empty when it cannot be told.
std::string probeKey(const DeviceRecord& probe, const std::string& usbPath)
{
    if (!probe.serialNumber.empty())
        return "serial " + probe.serialNumber;
    return usbPath.empty() ? std::string() : "port " + usbPath;
}

} // namespace

bool FleetReport::retries(const DeviceRecord& probe, const std::string& usbPath) const
{
    const std::string key = probeKey(probe, usbPath);
    return !key.empty() && retried_.contains(key);
}

void FleetReport::count(const DeviceRecord& probe, const std::string& usbPath, Outcome outcome)
{
    const std::string key = probeKey(probe, usbPath);
    std::size_t at = outcomes_.size();
    if (auto again = key.empty() ? retried_.end() : retried_.find(key); again != retried_.end()) {
        at = again->second;
        outcomes_[at] = outcome;
        retried_.erase(again);
    } else {
        outcomes_.push_back(outcome);
    }
    if (outcome == Outcome::Failed && !key.empty())
        retried_[key] = at;
    tally_ = {};
    for (Outcome each : outcomes_) {
        ++tally_.probes;
        switch (each) {
        case Outcome::Done:
            ++tally_.done;
            break;
        case Outcome::Failed:
            ++tally_.failed;
            break;
        case Outcome::Unsupported:
            ++tally_.unsupported;
            ++tally_.skipped;
            break;
        case Outcome::Skipped:
            ++tally_.skipped;
            break;
        }
    }
}

void FleetReport::progress(const std::vector<FleetJobStatus>& running)
{
    if (!rows_)
        return;
    const int width = console_.columns ? console_.columns() : 0;
    // The number of drawn rows is checked too, since rows erased from the screen must be drawn
    // again even if their text is the same.
    if (running.size() == rowJobs_.size() && drawnColumns_.size() == running.size() && width == drawnWidth_) {
        bool same = true;
        for (std::size_t i = 0; same && i < running.size(); ++i)
            same = rowText(running[i]) == rowText(rowJobs_[i]);
        if (same)
            return;
    }
    // Has to precede the drawing, which appends to the recorded widths; stale ones would make the
    // next erase go too far up.
    clearRows();
    rowJobs_ = running;
    drawRows();
}

void FleetReport::notice(const std::string& text)
{
    clearRows();
    // Rows and notice go through different streams: without this flush the erase could reach the
    // terminal after the text and wipe it.
    console_.out.flush();
    console_.err << text << '\n';
    console_.err.flush();
    drawRows();
}

// Built as one text, so the rows are erased and redrawn once for the whole list.
void FleetReport::stillRunning(const std::vector<FleetJobStatus>& running)
{
    std::string text = "Still running:";
    for (const FleetJobStatus& job : running) {
        text += "\n  " + serialText(job.device) + "  " + (job.model.empty() ? std::string("?") : job.model) + "  " +
                phaseText(job.phase).word + ", ";
        if (std::optional<double> left = job.secondsLeft())
            text += "about " + secondsText(*left) + " left";
        else
            text += "time left not known yet";
    }
    notice(text);
}

void FleetReport::cutShort(const std::vector<FleetJobStatus>& running)
{
    const std::string message = "the system ends this program within seconds (its console closed or the session "
                                "ending): the installation may be cut off before it ends";
    std::string text = "The system ends this program within seconds; what may be cut off before it ends:";
    for (const FleetJobStatus& job : running) {
        // Once, at the end, so the device database may be asked where the probe is.
        JsonEvent object("cut-short", &job.device, usbPathOf(job.device));
        object.model = job.model;
        object.phase = job.phase;
        object.message = message;
        if (slots_)
            object.slot = slots_->slotOfJob(job.job);
        json(object.text());
        text += "\n  " + serialText(job.device) + "  " + (job.model.empty() ? std::string("?") : job.model) + "  " +
                phaseText(job.phase).word;
    }
    notice(text);
}

void FleetReport::summary()
{
    // Every key of the other events, then the counts.
    std::string object = JsonEvent("summary", nullptr, {}).text();
    object.pop_back();
    object += ", \"probes\": " + std::to_string(tally_.probes) + ", \"done\": " + std::to_string(tally_.done) +
              ", \"failed\": " + std::to_string(tally_.failed) + ", \"skipped\": " + std::to_string(tally_.skipped) + "}";
    json(object);
    clearRows();
    rowJobs_.clear();
    rowTexts_.clear();
    if (!json_)
        line(std::to_string(tally_.probes) + (tally_.probes == 1 ? " probe: " : " probes: ") + std::to_string(tally_.done) +
             " done, " + std::to_string(tally_.failed) + " failed, " + std::to_string(tally_.skipped) + " skipped");
}

void FleetReport::line(const std::string& text)
{
    clearRows();
    console_.out << text << '\n';
    drawRows();
    // Needed even after drawing, which returns without flushing when there are no rows.
    console_.out.flush();
}

void FleetReport::json(const std::string& object)
{
    if (json_) {
        console_.out << object << '\n';
        console_.out.flush();
    }
    // A failed write is told as a notice, which itself is not logged, so it cannot lead back here.
    if (log_)
        if (std::string failure = log_->record(object); !failure.empty())
            notice(failure);
}

void FleetReport::clearRows()
{
    if (drawnColumns_.empty())
        return;
    // A terminal narrowed since may have broken each row into several lines.
    const int width = console_.columns ? console_.columns() : 0;
    std::size_t lines = 0;
    for (std::size_t columns : drawnColumns_)
        lines += linesTaken(columns, width);
    // To the start of the first row, and each line from there down cleared on its own: a clear to
    // the end of the screen from its top left corner is a clear of the screen to tmux, which keeps
    // the rows in its history.
    console_.out << "\x1b[" << lines << 'F';
    for (std::size_t i = 0; i < lines; ++i)
        console_.out << "\x1b[2K" << (i + 1 < lines ? "\x1b[B" : "");
    if (lines > 1)
        console_.out << "\x1b[" << lines - 1 << 'A';
    drawnColumns_.clear();
}

void FleetReport::drawRows()
{
    if (!rows_ || rowJobs_.empty())
        return;
    // The most of every row that fits, one column short of the width: a line that fills it
    // leaves some terminals waiting to wrap.
    const int width = console_.columns ? console_.columns() : 0;
    // Zero stands for no limit, when the width is unknown or too small to use; 80 columns give 79.
    const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
    // All rows share one level, the first at which the widest fits, so their columns stay in line.
    // If none fits, the texts of the last level remain and are cut below.
    for (RowDetail detail : rowDetails) {
        rowTexts_.clear();
        bool fits = true;
        for (const FleetJobStatus& job : rowJobs_) {
            rowTexts_.push_back(rowText(job, detail));
            fits = fits && (room == 0 || columnsOf(rowTexts_.back()) <= room);
        }
        if (fits)
            break;
    }
    for (std::string& text : rowTexts_) {
        if (room != 0)
            text = cutToColumns(text, room);
        console_.out << text << "\x1b[K\n";
        // Measured after the cut, as the erase needs the width really on the screen.
        drawnColumns_.push_back(columnsOf(text));
    }
    drawnWidth_ = width;
    console_.out.flush();
}

} // namespace cli
