#pragma once

#include "firmware/Catalogue.h"
#include "link/DeviceRecord.h"
#include "link/HDataLink.h"
#include "link/HException.h"
#include "update/InstallProgress.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class DeviceEventStream;
}

struct ProbeMarks;

// Erase, write and verify all go out in pieces of this size.
inline constexpr std::uint32_t installPieceSize = 8192;
// After the first connect of a re-enumerating probe: how often the link is opened anew after the
// first attempt, and the pause before each attempt. Where the system tells of devices arriving,
// an attempt is made as soon as one has arrived, but never more than one per pause: the attempts
// and the time they span stay within the same bounds.
inline constexpr int reopenRetries = 10;
inline constexpr std::uint32_t reopenPauseMs = 1000;

// The reopen cycle ran out without the probe back on the bus: it left for its loader and did not
// come back in time. The message is that of the last attempt, as the window shows it.
class ReopenCycleRanOut : public HException {
public:
    using HException::HException;
};

// Asked while connecting, before anything is erased: true gives the connect up (ConnectStopped).
using ConnectStop = std::function<bool()>;

// Writes the carried image of one catalogue row into a probe through its resident loader. Knows
// nothing of windows: it reports each phase it enters, each piece done and the phase a failure
// ends, through `progress`, so any front end can run it and follow it.
class FirmwareInstallation {
public:
    FirmwareInstallation(const FirmwareCatalogueEntry& entry, InstallProgress progress, ConnectStop stop = {});

    // Connects, erases, writes, verifies and disconnects; raises the HException of the step that
    // failed. `device` and `link` belong to the caller: the link is replaced when the probe has to
    // be opened anew, may be left empty when that fails, and `device` follows the probe to the
    // path it comes back under (see rediscoverProbe: never to another probe). An empty link is
    // opened afresh first.
    void run(DeviceRecord& device, std::unique_ptr<HDataLink>& link, bool firmwareMissing);

    // The connect that run() begins with, the reopen cycle of a re-enumerating probe included;
    // the same ownership of `device` and `link`. A front end that looks at the probe's memory
    // before it decides to install goes on with the phases below over the same connection.
    void connectLoader(DeviceRecord& device, std::unique_ptr<HDataLink>& link, bool firmwareMissing);
    // The disconnect that run() ends with: the probe starts its application again.
    void disconnectLoader(HDataLink& link);
    // Enters `phase` and runs one step of it that counts no bytes; a failure is reported in the
    // phase then entered last and raised with the phase's error prefix (unchanged without one).
    void runStep(InstallPhase phase, const std::function<void()>& step);

    void eraseMemory(HDataLink& link, std::uint32_t address, std::uint32_t length);
    void downloadImage(HDataLink& link, std::uint32_t address, std::uint32_t length, const std::uint8_t* data);
    void verifyImage(HDataLink& link, std::uint32_t address, std::uint32_t length, const std::uint8_t* data);

private:
    using PieceOperation = std::function<void(std::uint32_t at, std::uint32_t length, std::uint32_t done)>;

    void connect(DeviceRecord& device, std::unique_ptr<HDataLink>& link, bool firmwareMissing, const ProbeMarks& marks);
    void reopenAndConnect(DeviceRecord& device, std::unique_ptr<HDataLink>& link, const ProbeMarks& marks,
                          std::unique_ptr<platform::DeviceEventStream> events);
    void runPhase(InstallPhase phase, std::uint32_t address, std::uint32_t length, const PieceOperation& operation);
    void enter(InstallPhase phase, std::uint32_t total = 0);
    void report(InstallEvent::Kind kind, std::uint32_t done, std::uint32_t total);

    const FirmwareCatalogueEntry& entry_;
    InstallProgress progress_;
    ConnectStop stop_;
    InstallPhase phase_ = InstallPhase::Connecting; // the one entered last
};
