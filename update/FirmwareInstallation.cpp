#include "update/FirmwareInstallation.h"

#include "update/ProbeLink.h"
#include "link/Discovery.h"
#include "link/HException.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "platform/UsbCapture.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {

// The pauses of one reopen cycle. Without device notifications each is reopenPauseMs long. With
// them, the pause before attempt n ends once the cycle has paused between n - 1 and n times
// reopenPauseMs in all and a device has arrived since the last attempt while the probe is listed
// again; or at n times, when none has. So the probe is tried as soon as it is back, never twice
// within one pause, and the cycle ends no later than without notifications. Other devices coming
// (the other probes of a line, back from their own handovers) spend no attempt.
class ReopenPauses {
public:
    ReopenPauses(std::unique_ptr<platform::DeviceEventStream> events, std::function<bool()> probeListed)
        : events_(std::move(events)), probeListed_(std::move(probeListed))
    {
    }

    void beforeAttempt(int attempt)
    {
        if (!events_) {
            platform::clock().sleep(reopenPauseMs);
            return;
        }
        const auto opens = static_cast<std::uint32_t>(attempt - 1) * reopenPauseMs;
        const auto closes = opens + reopenPauseMs;
        // What arrived during the last attempt counts too: it wakes the first wait at once.
        while (pausedMs_ < opens)
            pause(opens - pausedMs_);
        while (pausedMs_ < closes) {
            if (arrived_) {
                arrived_ = false;
                if (probeListed_())
                    break;
            }
            pause(closes - pausedMs_);
        }
        arrived_ = false;
    }

private:
    void take()
    {
        if (events_->drain().arrivals != 0)
            arrived_ = true;
    }

    void pause(std::uint32_t ms)
    {
        platform::Clock& clock = platform::clock();
        const std::uint32_t began = clock.tickCount();
        if (!events_->wait(ms)) {
            pausedMs_ += ms;
            return;
        }
        pausedMs_ += std::min(clock.tickCount() - began, ms);
        take();
    }

    std::unique_ptr<platform::DeviceEventStream> events_;
    std::function<bool()> probeListed_;
    std::uint32_t pausedMs_ = 0;
    bool arrived_ = false;
};

} // namespace

FirmwareInstallation::FirmwareInstallation(const FirmwareCatalogueEntry& entry, InstallProgress progress,
                                           ConnectStop stop)
    : entry_(entry), progress_(std::move(progress)), stop_(std::move(stop))
{
}

void FirmwareInstallation::run(DeviceRecord& device, std::unique_ptr<HDataLink>& link, bool firmwareMissing)
{
    // The session's capture holds the whole installation once it has ended, however it ended.
    struct FlushCapture {
        ~FlushCapture() { platform::flushActiveCapture(); }
    } flushCapture;
    connectLoader(device, link, firmwareMissing);
    eraseMemory(*link, entry_.loadAddress, entry_.imageLength);
    downloadImage(*link, entry_.loadAddress, entry_.imageLength, entry_.image);
    verifyImage(*link, entry_.loadAddress, entry_.imageLength, entry_.image);
    disconnectLoader(*link);
}

void FirmwareInstallation::connectLoader(DeviceRecord& device, std::unique_ptr<HDataLink>& link, bool firmwareMissing)
{
    // Told now, while the probe is on the bus: during its handover a lookalike could seem alone.
    const ProbeMarks marks = markProbe(device);
    runStep(InstallPhase::Connecting, [&] { connect(device, link, firmwareMissing, marks); });
}

void FirmwareInstallation::disconnectLoader(HDataLink& link)
{
    runStep(InstallPhase::Disconnecting, [&link] { loaderDisconnect(link); });
}

void FirmwareInstallation::runStep(InstallPhase phase, const std::function<void()>& step)
{
    enter(phase);
    try {
        step();
    } catch (const HException& error) {
        // In the phase the step was in last: a connect may have gone on to the reopen cycle.
        report(InstallEvent::Kind::Failed, 0, 0);
        const char* prefix = phaseText(phase).errorPrefix;
        if (*prefix == '\0')
            throw;
        throw HException(std::string(prefix) + error.message());
    }
}

void FirmwareInstallation::connect(DeviceRecord& device, std::unique_ptr<HDataLink>& link, bool firmwareMissing,
                                   const ProbeMarks& marks)
{
    // A failed reopen cycle of an earlier attempt leaves no link behind.
    if (!link) {
        device = rediscoverProbe(device, marks);
        link = openProbeLink(device);
    }

    if (firmwareMissing || !entry_.reopensAfterConnect) {
        loaderConnect(*link, true, stop_);
        return;
    }

    // The probe's application hands over to its loader and re-enumerates: whatever this first
    // connect answers, the loader is reached only through a link opened afterwards. Subscribed
    // first, so that the probe's coming back is heard however soon it comes.
    std::unique_ptr<platform::DeviceEventStream> events = platform::deviceEvents().subscribe();
    try {
        loaderConnect(*link, true, stop_);
    } catch (const ConnectStopped&) {
        throw;
    } catch (const HException&) {
    }
    platform::captureDeviceLeaves(device.devicePath);
    reopenAndConnect(device, link, marks, std::move(events));
}

void FirmwareInstallation::reopenAndConnect(DeviceRecord& device, std::unique_ptr<HDataLink>& link,
                                            const ProbeMarks& marks,
                                            std::unique_ptr<platform::DeviceEventStream> events)
{
    enter(InstallPhase::Reopening);
    // Listed under its serial number, or at its old path: worth an attempt.
    ReopenPauses pauses(std::move(events), [&device] {
        for (const DeviceRecord& record : selectDevices(listAttachedUsbDevices(device.vendorId), device.vendorId,
                                                        device.productId))
            if (record.serialNumber == device.serialNumber || record.devicePath == device.devicePath)
                return true;
        return false;
    });
    for (int retriesLeft = reopenRetries, attempt = 1;; --retriesLeft, ++attempt) {
        link.reset();
        pauses.beforeAttempt(attempt);
        if (stop_ && stop_())
            throw ConnectStopped();
        bool opened = false;
        try {
            device = rediscoverProbe(device, marks);
            link = openProbeLink(device);
            opened = true;
            loaderConnect(*link, true, stop_);
            return;
        } catch (const ConnectStopped&) {
            throw;
        } catch (const HException& error) {
            if (retriesLeft == 0 && !opened)
                throw ReopenCycleRanOut(error.message());
            if (retriesLeft == 0)
                throw;
        }
    }
}

void FirmwareInstallation::eraseMemory(HDataLink& link, std::uint32_t address, std::uint32_t length)
{
    runPhase(InstallPhase::Erasing, address, length,
             [&link](std::uint32_t at, std::uint32_t count, std::uint32_t) { loaderEraseMemory(link, at, count); });
}

void FirmwareInstallation::downloadImage(HDataLink& link, std::uint32_t address, std::uint32_t length,
                                         const std::uint8_t* data)
{
    runPhase(InstallPhase::Writing, address, length,
             [&link, data](std::uint32_t at, std::uint32_t count, std::uint32_t done) {
                 loaderWriteMemory(link, at, count, data + done);
             });
}

void FirmwareInstallation::verifyImage(HDataLink& link, std::uint32_t address, std::uint32_t length,
                                       const std::uint8_t* data)
{
    runPhase(InstallPhase::Verifying, address, length,
             [&link, data](std::uint32_t at, std::uint32_t count, std::uint32_t done) {
                 if (!loaderCheckMemory(link, at, count, data + done))
                     throw HException("crc check mismatch");
             });
}

void FirmwareInstallation::runPhase(InstallPhase phase, std::uint32_t address, std::uint32_t length,
                                    const PieceOperation& operation)
{
    enter(phase, length);
    std::uint32_t done = 0;
    std::uint32_t remaining = length;
    std::uint32_t at = address;
    try {
        while (remaining > installPieceSize) {
            operation(at, installPieceSize, done);
            done += installPieceSize;
            at += installPieceSize;
            remaining -= installPieceSize;
            report(InstallEvent::Kind::Advanced, done, length);
        }
        if (remaining != 0) {
            operation(at, remaining, done);
            done += remaining;
            report(InstallEvent::Kind::Advanced, done, length);
        }
    } catch (const HException& error) {
        report(InstallEvent::Kind::Failed, done, length);
        throw HException(std::string(phaseText(phase).errorPrefix) + error.message());
    }
}

void FirmwareInstallation::enter(InstallPhase phase, std::uint32_t total)
{
    phase_ = phase;
    report(InstallEvent::Kind::Entered, 0, total);
}

void FirmwareInstallation::report(InstallEvent::Kind kind, std::uint32_t done, std::uint32_t total)
{
    if (progress_)
        progress_(InstallEvent{.kind = kind, .phase = phase_, .done = done, .total = total});
}
