#include "cli/FleetReport.h"

#include "cli/DeviceText.h"
#include "cli/JsonText.h"
#include "cli/ProbeSelection.h"
#include "update/ProbeLink.h"
#include "update/ProbeSession.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>

namespace cli {
namespace {

constexpr int rowBarWidth = 10;
constexpr std::size_t rowSerialWidth = 12;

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

const char* phaseWord(FleetPhase phase)
{
    switch (phase) {
    case FleetPhase::Opening:
        return "opening";
    case FleetPhase::Connecting:
        return "connecting";
    case FleetPhase::Erasing:
        return "erasing";
    case FleetPhase::Writing:
        return "writing";
    case FleetPhase::Verifying:
        return "verifying";
    case FleetPhase::Disconnecting:
        return "disconnecting";
    }
    return "";
}

// One event as a JSON object; every object has every key, null where it does not apply.
struct JsonEvent {
    JsonEvent(const char* eventName, const DeviceRecord* eventProbe) : name(eventName), probe(eventProbe) {}

    const char* name;
    const DeviceRecord* probe;
    std::string model;
    std::optional<FleetPhase> phase;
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
        out += ", \"path\": " + (probe ? jsonString(usbPathOf(*probe)) : std::string("null"));
        out += ", \"phase\": " + (phase ? jsonString(fleetPhaseName(*phase)) : std::string("null"));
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
    JsonEvent json("phase", &event.device);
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
    json.message = event.message;
    return json;
}

std::string resultLine(const FleetEvent& event)
{
    // The installed version's build text comes from the probe.
    const std::string before = event.versionBefore.empty() ? "?" : shownText(event.versionBefore);
    const std::string head = serialText(event.device) + "  " + event.model + "  ";
    if (event.kind == FleetEventKind::Skipped)
        return head + before + "  skipped, " + event.message;
    return head + before + " -> " + event.versionAfter + "  " + secondsText(event.seconds) + "  " +
           (event.kind == FleetEventKind::Done ? std::string("done") : event.message);
}

std::string rowText(const FleetJobStatus& job)
{
    std::string serial = serialText(job.device);
    if (serial.size() > rowSerialWidth)
        serial = serial.substr(0, rowSerialWidth - 1) + "~";
    serial.resize(rowSerialWidth, ' ');
    std::string model = job.model;
    model.resize(std::max<std::size_t>(model.size(), 14), ' ');
    std::string phase = phaseWord(job.phase);
    phase.resize(13, ' ');
    std::string text = serial + "  " + model + "  " + phase + "  ";
    if (job.phaseTotal != 0) {
        const std::uint32_t done = std::min(job.phaseDone, job.phaseTotal);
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

FleetReport::FleetReport(Console& console, bool json, std::ostream* log, bool showArrivals)
    : console_(console), json_(json), rows_(console.terminal && !json), log_(log), showArrivals_(showArrivals)
{
}

FleetReport::~FleetReport() { clearRows(); }

void FleetReport::arrival(const DeviceRecord& probe, const std::string& model)
{
    JsonEvent arrived("arrival", &probe);
    arrived.model = model;
    std::string slot;
    if (slots_)
        arrived.slot = slot = slots_->slotOfProbe(probe);
    const std::string head = slots_ ? shownText(slot) + "  " : std::string();
    json(arrived.text());
    if (showArrivals_ && !json_)
        line(head + serialText(probe) + "  " + (model.empty() ? std::string("not supported") : model) + "  plugged in at " +
             shownText(usbPathOf(probe)));
    if (!model.empty())
        return;
    // Nothing to install: the window shows no page for such a probe.
    ++tally_.probes;
    ++tally_.skipped;
    const std::string message = statusPhrase(ProbeSituation::Unsupported);
    JsonEvent skipped("skipped", &probe);
    skipped.message = message;
    skipped.slot = arrived.slot;
    json(skipped.text());
    if (!json_)
        line(head + serialText(probe) + "  not supported  skipped, " + message);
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
        if (rowJobs_[i] == event.job) {
            clearRows();
            rowJobs_.erase(rowJobs_.begin() + static_cast<std::ptrdiff_t>(i));
            rowTexts_.erase(rowTexts_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    ++tally_.probes;
    if (event.kind == FleetEventKind::Done)
        ++tally_.done;
    else if (event.kind == FleetEventKind::Failed)
        ++tally_.failed;
    else
        ++tally_.skipped;
    if (!json_)
        line((slots_ ? shownText(*object.slot) + "  " : std::string()) + resultLine(event));
}

void FleetReport::progress(const std::vector<FleetJobStatus>& running)
{
    if (!rows_)
        return;
    std::vector<std::string> texts;
    std::vector<std::size_t> jobs;
    for (const FleetJobStatus& job : running) {
        texts.push_back(rowText(job));
        jobs.push_back(job.job);
    }
    if (texts == rowTexts_ && drawnRows_ == texts.size())
        return;
    clearRows();
    rowTexts_ = std::move(texts);
    rowJobs_ = std::move(jobs);
    drawRows();
}

void FleetReport::notice(const std::string& text)
{
    clearRows();
    console_.out.flush();
    console_.err << text << '\n';
    console_.err.flush();
    drawRows();
}

void FleetReport::stillRunning(const std::vector<FleetJobStatus>& running)
{
    std::string text = "Still running:";
    for (const FleetJobStatus& job : running) {
        text += "\n  " + serialText(job.device) + "  " + (job.model.empty() ? std::string("?") : job.model) + "  " +
                phaseWord(job.phase) + ", ";
        if (std::optional<double> left = job.secondsLeft())
            text += "about " + secondsText(*left) + " left";
        else
            text += "time left not known yet";
    }
    notice(text);
}

void FleetReport::summary()
{
    char object[160];
    std::snprintf(object, sizeof object,
                  "{\"event\": \"summary\", \"probes\": %u, \"done\": %u, \"failed\": %u, \"skipped\": %u}",
                  tally_.probes, tally_.done, tally_.failed, tally_.skipped);
    json(object);
    clearRows();
    rowTexts_.clear();
    rowJobs_.clear();
    if (!json_)
        line(std::to_string(tally_.probes) + (tally_.probes == 1 ? " probe: " : " probes: ") + std::to_string(tally_.done) +
             " done, " + std::to_string(tally_.failed) + " failed, " + std::to_string(tally_.skipped) + " skipped");
}

void FleetReport::line(const std::string& text)
{
    clearRows();
    console_.out << text << '\n';
    drawRows();
    console_.out.flush();
}

void FleetReport::json(const std::string& object)
{
    if (json_) {
        console_.out << object << '\n';
        console_.out.flush();
    }
    if (log_) {
        *log_ << object << '\n';
        log_->flush();
    }
}

void FleetReport::clearRows()
{
    if (drawnRows_ == 0)
        return;
    // To the start of the first row, and everything from there down cleared.
    console_.out << "\x1b[" << drawnRows_ << "F\x1b[J";
    drawnRows_ = 0;
}

void FleetReport::drawRows()
{
    if (!rows_ || rowTexts_.empty())
        return;
    for (const std::string& text : rowTexts_)
        console_.out << text << "\x1b[K\n";
    drawnRows_ = rowTexts_.size();
    console_.out.flush();
}

} // namespace cli
