#pragma once

#include "platform/Clock.h"
#include "platform/DeviceDatabase.h"
#include "platform/GenericUsb.h"
#include "platform/Pcapng.h"
#include "platform/PipeFiles.h"
#include "platform/Platform.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// One transfer of a capture: its submission and how it ended.
struct RecordedTransfer {
    std::uint64_t frame = 0; // the submission's packet number, from 1, as Wireshark counts them
    pcapng::UsbTransferType type = pcapng::UsbTransferType::Bulk;
    std::uint8_t endpoint = 0;
    std::uint8_t device = 0;
    bool hasSetup = false;
    std::uint8_t setup[8] = {};
    std::uint32_t length = 0;          // asked
    std::vector<std::uint8_t> sent;    // an OUT transfer's bytes
    enum class End { None, Completed, Refused } end = End::None;
    std::int32_t status = 0;
    std::uint32_t moved = 0;
    std::vector<std::uint8_t> received; // an IN transfer's bytes
    std::uint64_t completedAt = 0;      // microseconds from the capture's first packet
    std::uint32_t usbPath = 0;          // where the probe was, in its usbPaths
};

// A probe of a capture: its identity from the interface, its transfers in the order submitted.
struct RecordedProbe {
    std::string usbPath; // its interface's name
    UsbIdentity identity;
    std::vector<RecordedTransfer> transfers;
    // Where it was: its interface's name first, then each place a packet's comment says it came
    // back at (a capture without them has the first only).
    std::vector<std::string> usbPaths;
};

// The probes of a capture; an error text instead when the capture holds no Quorvex probe or a
// device of another vendor (the file is read by pcapng::readCapture first).
struct ReplayScript {
    std::vector<RecordedProbe> probes;
    std::string error;
};
ReplayScript replayScript(const pcapng::CaptureContents& capture);

class ReplayPipeFiles;
class ReplayGenericUsb;
class ReplayDatabase;
class ReplayLibraries;

// The replay's virtual time, for several threads at once (a fleet replayed): a sleep lets its
// time pass at once, and a transfer's completion brings the time to where the capture has it.
class ReplayClock final : public platform::Clock {
public:
    void sleep(std::uint32_t ms) override;
    std::uint32_t tickCount() override;
    std::optional<std::chrono::nanoseconds> highResolutionNow() override;
    // Moves the time on to `at` when it is not there yet.
    void reach(std::chrono::nanoseconds at);

private:
    std::mutex mutex_;
    std::chrono::nanoseconds now_{0};
};

// Virtual probes that answer exactly as a capture recorded: listed with the capture's identity,
// each transfer of the program matched with the next one the capture holds for that probe and
// answered with its bytes and status, on a virtual clock that follows the capture's timeline
// (a transfer that timed out there times out here). A probe that came back under a new device
// number after its hand-over is listed under a new device path from the transfer on that the
// capture shows there, at the USB path the capture recorded for that number. The first transfer
// that differs from the capture's is told by mismatch(); from then on nothing more is answered,
// so the command ends soon. The libusb 0.1 library loads too: it lists the probes with the
// endpoints and configuration their capture used, and answers from it as the other paths do.
class ReplayWorld {
public:
    explicit ReplayWorld(ReplayScript script);
    ~ReplayWorld();
    ReplayWorld(const ReplayWorld&) = delete;
    ReplayWorld& operator=(const ReplayWorld&) = delete;

    platform::Services services();
    // The first difference: "transfer N differs: ..." with both byte strings in hex; none while
    // everything the program sent was in the capture.
    std::optional<std::string> mismatch() const;

private:
    friend class ReplayPipeFiles;
    friend class ReplayPipeFile;
    friend class ReplayPipeRequest;
    friend class ReplayGenericUsb;
    friend class ReplayGenericUsbDevice;
    friend class ReplayDatabase;
    friend class ReplayLibusb;

    struct Probe {
        RecordedProbe recorded;
        std::size_t next = 0; // the first transfer not yet matched
    };

    std::string devicePath(std::size_t probe, std::uint8_t device) const;
    // The probe and device number of a path; none for one the replay never listed.
    std::optional<std::pair<std::size_t, std::uint8_t>> parsePath(const std::string& path) const;
    std::uint8_t currentDevice(const Probe& probe) const;
    // Where the probe was while it had that device number: as the transfer of that number nearest
    // to the replay's place says.
    const std::string& usbPathOf(const Probe& probe, std::uint8_t device) const;

    struct Submission {
        std::string devicePath;
        pcapng::UsbTransferType type;
        std::uint8_t endpoint;
        const std::uint8_t* setup;
        std::span<const std::uint8_t> sent;
        std::uint32_t length;
    };
    // The recorded transfer the program's submission matches, or null (the mismatch then told).
    const RecordedTransfer* take(const Submission& submission);
    // Lets the clock reach the recorded completion.
    void reach(const RecordedTransfer& transfer);

    mutable std::mutex mutex_;
    std::vector<Probe> probes_;
    std::optional<std::string> mismatch_;
    ReplayClock clock_;
    std::unique_ptr<ReplayDatabase> database_;
    std::unique_ptr<ReplayPipeFiles> pipeFiles_;
    std::unique_ptr<ReplayGenericUsb> genericUsb_;
    std::unique_ptr<ReplayLibraries> libraries_;
};

} // namespace sim
