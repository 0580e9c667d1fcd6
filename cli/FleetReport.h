#pragma once

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "update/Fleet.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace cli {

struct FleetTally {
    std::uint32_t probes = 0;
    std::uint32_t done = 0;
    std::uint32_t failed = 0;
    std::uint32_t skipped = 0;
    std::uint32_t unsupported = 0; // of those skipped: a model the updater does not support
};

class EventLog;

// What install --all and watch say about the probes they take on, on the front end's thread.
//
// - Plain: a line per probe as it ends (serial number, model, version before -> after, seconds,
//   "done" or the message), with watch a line as each probe arrives, and the summary. Every line
//   is flushed as it is written, so a pipe sees it at once.
// - On a terminal, the same lines, with one progress row per running probe below them, redrawn
//   in place.
// - JSON: one object per line per event: arrival, phase, done, failed, skipped, then summary.
// - A log gets the JSON lines whatever the output is, one write each.
// Notices (what an interrupt does) go to the error stream, the rows kept intact.
//
// The tally counts probes, not attempts: a probe that failed and comes back for another attempt
// (told by its serial number, or where it is plugged in when it has none) counts once, with the
// outcome of its last attempt. One that ended done or skipped and comes back is a probe again.
// On a terminal every row fits the width the terminal has as it is drawn, and the result lines
// stand in the rows' columns.

// The slot labels a station gives its probes (see Station.h); empty for none.
class SlotNames {
public:
    // The slot of the port a probe is plugged in at (its USB path).
    virtual std::string slotAt(const std::string& usbPath) const = 0;
    virtual std::string slotOfJob(std::size_t job) const = 0;

protected:
    ~SlotNames() = default;
};

class FleetReport {
public:
    FleetReport(Console& console, bool json, EventLog* log, bool showArrivals);
    ~FleetReport();
    FleetReport(const FleetReport&) = delete;
    FleetReport& operator=(const FleetReport&) = delete;

    // A probe of the family came, plugged in at `usbPath`; `model` is empty for one the updater
    // does not support, which is then reported skipped.
    void arrival(const DeviceRecord& probe, const std::string& usbPath, const std::string& model);
    void event(const FleetEvent& event);
    // Redraws the progress rows (terminal only) when they changed.
    void progress(const std::vector<FleetJobStatus>& running);
    void notice(const std::string& text);
    // The running installations with the time each should still take.
    void stillRunning(const std::vector<FleetJobStatus>& running);
    // The system ends the program within seconds (its console closed, the session ending): each
    // installation still running is recorded as cut short, before it may be.
    void cutShort(const std::vector<FleetJobStatus>& running);
    void summary();

    const FleetTally& tally() const { return tally_; }
    // Whether `probe` comes back after a failed attempt, so that it is no new probe.
    bool retries(const DeviceRecord& probe, const std::string& usbPath) const;

    // With slots, every line starts with the probe's slot label and every JSON object has a
    // "slot" key.
    void setSlots(const SlotNames* slots) { slots_ = slots; }
    // A plain line (not in JSON).
    void line(const std::string& text);

private:
    enum class Outcome { Done, Failed, Skipped, Unsupported };
    void count(const DeviceRecord& probe, const std::string& usbPath, Outcome outcome);
    void json(const std::string& object);
    void clearRows();
    void drawRows();

    Console& console_;
    bool json_;
    bool rows_;
    EventLog* log_;
    bool showArrivals_;
    FleetTally tally_;
    std::vector<Outcome> outcomes_;              // one per probe
    std::map<std::string, std::size_t> retried_; // probe key: its outcome, while that is a failure
    std::vector<FleetJobStatus> rowJobs_;        // what the rows show
    std::vector<std::string> rowTexts_;
    std::vector<std::size_t> drawnColumns_;      // the rows on the screen, each as wide as drawn
    int drawnWidth_ = 0;
    const SlotNames* slots_ = nullptr;
};

} // namespace cli
