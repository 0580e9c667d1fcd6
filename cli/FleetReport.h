#pragma once

#include "cli/Commands.h"
#include "update/Fleet.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

struct FleetTally {
    std::uint32_t probes = 0;
    std::uint32_t done = 0;
    std::uint32_t failed = 0;
    std::uint32_t skipped = 0;
};

// What install --all and watch say about the probes they take on, on the front end's thread.
//
// - Plain: a line per probe as it ends (serial number, model, version before -> after, seconds,
//   "done" or the message), with watch a line as each probe arrives, and the summary. Every line
//   is flushed as it is written, so a pipe sees it at once.
// - On a terminal, the same lines, with one progress row per running probe below them, redrawn
//   in place.
// - JSON: one object per line per event: arrival, phase, done, failed, skipped, then summary.
// - A log gets the JSON lines whatever the output is, flushed one by one.
// Notices (what an interrupt does) go to the error stream, the rows kept intact.
// The slot labels a station gives its probes (see Station.h); empty for none.
class SlotNames {
public:
    virtual std::string slotOfProbe(const DeviceRecord& probe) const = 0;
    virtual std::string slotOfJob(std::size_t job) const = 0;

protected:
    ~SlotNames() = default;
};

class FleetReport {
public:
    FleetReport(Console& console, bool json, std::ostream* log, bool showArrivals);
    ~FleetReport();
    FleetReport(const FleetReport&) = delete;
    FleetReport& operator=(const FleetReport&) = delete;

    // A probe of the family came; `model` is empty for one the updater does not support, which
    // is then reported skipped.
    void arrival(const DeviceRecord& probe, const std::string& model);
    void event(const FleetEvent& event);
    // Redraws the progress rows (terminal only) when they changed.
    void progress(const std::vector<FleetJobStatus>& running);
    void notice(const std::string& text);
    // The running installations with the time each should still take.
    void stillRunning(const std::vector<FleetJobStatus>& running);
    void summary();

    const FleetTally& tally() const { return tally_; }

    // With slots, every line starts with the probe's slot label and every JSON object has a
    // "slot" key.
    void setSlots(const SlotNames* slots) { slots_ = slots; }
    // A plain line (not in JSON).
    void line(const std::string& text);

private:
    void json(const std::string& object);
    void clearRows();
    void drawRows();

    Console& console_;
    bool json_;
    bool rows_;
    std::ostream* log_;
    bool showArrivals_;
    FleetTally tally_;
    std::vector<std::string> rowTexts_;
    std::vector<std::size_t> rowJobs_; // the job of each row
    std::size_t drawnRows_ = 0;
    const SlotNames* slots_ = nullptr;
};

} // namespace cli
