#pragma once

#include "link/DeviceRecord.h"
#include "update/InstallProgress.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

enum class FleetEventKind {
    Phase,   // the job entered `phase`
    Done,    // the carried image is installed and verified
    Failed,  // `message` says why, with the procedure's phase prefix where it has one
    Skipped, // nothing installed: the probe already holds the carried image
};

// What a job's events tell, each carrying everything known of the job by then.
struct FleetEvent {
    FleetEventKind kind = FleetEventKind::Phase;
    std::size_t job = 0;          // as start() numbered it
    DeviceRecord device;          // the probe as last found (it follows a re-enumeration)
    std::string usbPath;          // where it is plugged in (usbPathOf), as last found
    std::string model;            // the model's name
    // The carried image's payload checksum, as its header gives it; none before the model is
    // known or for an invalid image.
    std::optional<std::uint32_t> imageChecksum;
    std::string versionBefore;    // the installed version's text; empty until the loader was read
    std::string versionAfter;     // the carried version's text
    InstallPhase phase = InstallPhase::Opening; // the phase entered, or the one the job ended in
    std::uint32_t bytes = 0;      // Phase: the phase's total; Done: the image's length; else 0
    double seconds = 0;           // since the job started
    std::string message;          // Failed and Skipped
    // Failed: the probe left for its loader and was not back within the reopen cycle.
    bool reopenRanOut = false;
};

// A running job as a display shows it.
struct FleetJobStatus {
    std::size_t job = 0;
    DeviceRecord device;
    std::string model;
    InstallPhase phase = InstallPhase::Opening;
    std::uint32_t phaseDone = 0;  // bytes done in the current phase
    std::uint32_t phaseTotal = 0; // its total; 0 in a phase that counts no bytes
    std::uint32_t imageLength = 0;
    double seconds = 0;           // since the job started, as status() was asked
    // What is left, worked out from the share done so far; none before any share is done.
    std::optional<double> secondsLeft() const;
    // Takes in a report of the job's installation: the phase it names, with its bytes.
    void follow(const InstallEvent& event);
};

struct FleetJobOptions {
    // Leave a probe alone that already holds the carried image, as its loader's checksum of the
    // image's range tells after the connect; nothing is erased then.
    bool skipCurrent = false;
    // Replace newer installed firmware with the older offered one; without it such a probe is
    // left alone (Skipped, saying why).
    bool allowOlder = false;
};

// Installations of the carried firmware into several probes at once: one worker thread and one
// link per probe, each running the window's installation procedure on its own probe. Events go
// into a queue the front end's thread takes them from; nothing of a job is shared with another.
//
// A job, on its thread: looks the model up, opens the probe, reads its loader information (the
// firmware-missing rule of the device page), leaves the probe alone when told to skip a current
// one, and otherwise installs. Its time is taken on the platform clock.
//
// Destroying the fleet waits for every job to end: an installation is never cut off, because a
// probe cut off mid-write is left without firmware.
class Fleet {
public:
    Fleet() = default;
    ~Fleet();
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    // Starts a job for `device` on a thread of its own; returns its number (0, 1, ...).
    std::size_t start(const DeviceRecord& device, const FleetJobOptions& options = {});

    // The next event, waiting at most `timeoutMs` of real time for one; none when none came.
    std::optional<FleetEvent> nextEvent(std::uint32_t timeoutMs);

    // Jobs started and not yet ended (their last event may still be in the queue).
    std::size_t running() const;
    std::vector<FleetJobStatus> status() const;

private:
    struct Job;
    void run(std::size_t index, FleetJobOptions options);
    void post(FleetEvent event, bool last);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<FleetEvent> events_;
    std::vector<FleetJobStatus> jobs_; // by job number
    std::vector<std::uint32_t> startTicks_;
    std::vector<bool> ended_;
    std::size_t running_ = 0;
    std::vector<std::thread> threads_; // joined by the destructor
};
