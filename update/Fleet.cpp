#include "update/Fleet.h"

#include "firmware/ImageHeader.h"
#include "link/HException.h"
#include "platform/Platform.h"
#include "update/FirmwarePackages.h"
#include "update/ModelCatalogue.h"
#include "update/ProbeLink.h"
#include "update/ProbeSession.h"

#include <chrono>

// Treats the image work as three equal thirds and extrapolates from the time used so far. With
// writing half done after 30 s, the share is (1 + 0.5) / 3 = 0.5, which leaves 30 * 0.5 / 0.5 = 30
// s. The time counts from the job's start, so opening and connecting weigh in.
std::optional<double> FleetJobStatus::secondsLeft() const
{
    // Erase, write and verify each go over the image once; the steps around them are short.
    int before = 0;
    switch (phase) {
    case InstallPhase::Erasing:
        break;
    case InstallPhase::Writing:
        before = 1;
        break;
    case InstallPhase::Verifying:
        before = 2;
        break;
    case InstallPhase::Disconnecting:
        return 0.0;
    case InstallPhase::Opening:
    case InstallPhase::Connecting:
    case InstallPhase::Reopening:
    case InstallPhase::Checksumming:
        return std::nullopt;
    }
    if (phaseTotal == 0)
        return std::nullopt;
    const double share = (before + static_cast<double>(phaseDone) / phaseTotal) / 3.0;
    // At the very start of the erase the share is 0, which gives no rate to divide by.
    if (share <= 0)
        return std::nullopt;
    return seconds * (1 - share) / share;
}

void FleetJobStatus::follow(const InstallEvent& event)
{
    phase = event.phase;
    phaseDone = event.done;
    phaseTotal = event.total;
}

Fleet::~Fleet()
{
    // Joined in the body, while the mutex, queue and rows the workers still use exist.
    for (std::thread& thread : threads_)
        thread.join();
}

std::size_t Fleet::start(const DeviceRecord& device, const FleetJobOptions& options)
{
    std::size_t index;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        index = jobs_.size();
        FleetJobStatus status;
        status.job = index;
        status.device = device;
        jobs_.push_back(status);
        startTicks_.push_back(platform::clock().tickCount());
        ended_.push_back(false);
        ++running_;
    }
    // Launched only once the row exists and the lock is released, because run() locks at once and
    // reads that row.
    threads_.emplace_back([this, index, options] { run(index, options); });
    return index;
}

std::optional<FleetEvent> Fleet::nextEvent(std::uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> guard(mutex_);
    // The predicate is tested before waiting, so an event already queued returns at once, and a
    // wakeup that finds the queue empty goes on waiting.
    if (!posted_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return !events_.empty(); }))
        return std::nullopt;
    FleetEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

std::size_t Fleet::running() const
{
    const std::lock_guard<std::mutex> guard(mutex_);
    return running_;
}

std::vector<FleetJobStatus> Fleet::status() const
{
    const std::uint32_t now = platform::clock().tickCount();
    const std::lock_guard<std::mutex> guard(mutex_);
    std::vector<FleetJobStatus> running;
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        if (ended_[i])
            continue;
        running.push_back(jobs_[i]);
        running.back().seconds = static_cast<double>(now - startTicks_[i]) / 1000.0;
    }
    return running;
}

void Fleet::post(FleetEvent event, bool last)
{
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        FleetJobStatus& status = jobs_[event.job];
        status.device = event.device;
        status.model = event.model;
        status.phase = event.phase;
        status.seconds = event.seconds;
        // End flag, count and last event change under one lock, so when running() gives 0, each
        // job's last event has already been queued.
        if (last) {
            ended_[event.job] = true;
            --running_;
        }
        events_.push_back(std::move(event));
    }
    posted_.notify_all();
}

void Fleet::run(std::size_t index, FleetJobOptions options)
{
    platform::Clock& clock = platform::clock();
    std::uint32_t startTick;
    FleetEvent event;
    event.job = index;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        event.device = jobs_[index].device;
        startTick = startTicks_[index];
    }
    event.usbPath = usbPathOf(event.device);
    // The probe as the installation found it last, and where it is.
    auto found = [&](const DeviceRecord& device) {
        event.device = device;
        event.usbPath = usbPathOf(device);
    };
    auto tell = [&](FleetEventKind kind, bool last) {
        event.kind = kind;
        event.seconds = static_cast<double>(clock.tickCount() - startTick) / 1000.0;
        post(event, last);
    };
    // Where the job is, as the installation reports it, or the job itself before that.
    auto follow = [&](const InstallEvent& progress) {
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            jobs_[index].follow(progress);
        }
        if (progress.kind != InstallEvent::Kind::Entered)
            return;
        event.phase = progress.phase;
        event.bytes = progress.total;
        tell(FleetEventKind::Phase, false);
    };

    const FirmwareCatalogueEntry* entry = modelEntryFor(event.device);
    if (!entry) {
        event.message = statusPhrase(ProbeSituation::Unsupported);
        tell(FleetEventKind::Failed, true);
        return;
    }
    event.model = entry->modelName;
    event.versionAfter = carriedVersion(*entry);
    if (imageIsValid(entry->image, entry->imageLength))
        event.imageChecksum = decodeImageHeader(entry->image).payloadChecksum;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        jobs_[index].imageLength = entry->imageLength;
    }

    try {
        follow(InstallEvent{.kind = InstallEvent::Kind::Entered, .phase = InstallPhase::Opening});
        // What the device page does: open the probe and read its loader.
        ProbeSession session(event.device, *entry);
        event.versionBefore = session.installedVersion();
        if (!carriedImageSound(*entry)) {
            // The window leaves its Install button disabled for such an image.
            event.message = "Invalid Firmware Image";
            tell(FleetEventKind::Failed, true);
            return;
        }
        if (olderThanInstalled(session.loaderInfo(), *entry, options.allowOlder) != PackageRefusal::None) {
            event.message = "holds newer firmware: nothing installed (--allow-older installs it)";
            tell(FleetEventKind::Skipped, true);
            return;
        }

        bool installed = true;
        try {
            if (options.skipCurrent)
                installed = session.installUnlessCurrent(follow);
            else
                session.install(follow);
        } catch (const HException&) {
            found(session.device());
            throw;
        }
        found(session.device());
        if (!installed) {
            // The loader's checksum of the image's range is the carried image's.
            event.message = "already current";
            tell(FleetEventKind::Skipped, true);
            return;
        }
    } catch (const HException& error) {
        event.bytes = 0;
        event.message = error.message();
        event.reopenRanOut = dynamic_cast<const ReopenCycleRanOut*>(&error) != nullptr;
        tell(FleetEventKind::Failed, true);
        return;
    }
    event.bytes = entry->imageLength;
    tell(FleetEventKind::Done, true);
}
