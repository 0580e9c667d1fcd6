#pragma once

#include "platform/DeviceDatabase.h"
#include "platform/PipeFiles.h"
#include "sim/DeviceAccess.h"
#include "sim/Faults.h"
#include "sim/FtdiFraming.h"
#include "sim/Timeline.h"
#include "sim/VirtualProbe.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

class VirtualWorld;

// The two pipe files the maker's driver serves under a probe's device path.
enum class Pipe {
    In,  // "PIPE00": probe to host; also takes the driver's control requests
    Out, // "PIPE01": host to probe
};

struct VendorRequestRecord {
    std::uint32_t request;
    std::uint32_t value;
    std::uint32_t index;
    bool accepted;
};

struct ResetOnPipeRecord {
    std::uint8_t setting;
    bool accepted;
};

// A transfer as submitted (started ones only).
struct TransferRecord {
    Pipe pipe;
    std::uint32_t length;
};

// One USB device of the world: its entry in the device database and, for a probe, the maker's
// driver with its two pipes and, for products 3 and 5, the FTDI bridge in front of the probe.
//
// Pipes: only "PIPE00" and "PIPE01" open, each once at a time (a second open is Busy), and only
// while the device is attached; a device that leaves the bus ends its open pipes: new transfers
// are not started, outstanding ones complete with failure, control requests fail.
// Reads complete as soon as bytes wait for the host, with what waits up to the length asked
// (capped by limitReadCompletion); on a probe without a bridge an idle read waits for data.
// Through the bridge every read brings packets (two status bytes, up to 62 payload bytes each)
// and an idle read completes after the latency time with a status-only packet.
// Control requests are taken on "PIPE00" only and recorded, accepted or not: the vendor
// request (a 16-byte block) and the reset-on-pipe setting (one byte). Vendor requests act alike
// on every probe: reset/purge (0; value 1 drops what waits for the host, 2 a request received
// in part), latency timer (9, clamped to 1..255 ms), bit mode (11).
class VirtualDevice {
public:
    VirtualDevice(VirtualWorld& world, InterfaceEntry identity, std::unique_ptr<VirtualProbe> probe,
                  std::string pathStem);
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    const std::string& instanceId() const { return identity_.instanceId; }
    const std::string& devicePath() const { return identity_.devicePath; }
    const std::string& driverKey() const { return identity_.driverKey; }
    const InterfaceEntry& entry() const { return identity_; }
    bool attached() const { return attached_; }
    // Times the device has come onto the bus (1 once attached).
    std::uint32_t enumerations() const { return enumerations_; }

    // The device's own cable: the world's wire model unless given another.
    const WireModel& wire() const { return wire_; }
    void setWire(const WireModel& wire);

    // The probe behind the device; null for other devices.
    VirtualProbe* probe() { return probe_.get(); }
    bool ftdiBridge() const { return ftdi_; }

    // Pulls the device out: it leaves the listing and its open pipes end; a re-enumeration under
    // way is called off. Plugging it in again powers the probe up under the same path.
    void unplug();
    void plugIn();

    // Pipe behaviour.
    void refuseOpen(Pipe pipe, platform::OpenFailure failure, std::uint32_t times = always);
    // The nth createRequest from now on fails (1: the next one); 0 calls it off.
    void failRequestCreation(std::uint32_t nth = 1);
    // No read completes with more than `maxBytes` (0: no limit).
    void limitReadCompletion(std::uint32_t maxBytes) { maxReadCompletion_ = maxBytes; }
    // The next writes never complete (until cancelled) / complete with failure.
    void stallWrites(std::uint32_t times = always) { stallWrites_ = times; }
    void failWrites(std::uint32_t times = always) { failWrites_ = times; }
    // The next cancellations do not end: a cancelled transfer stays with the driver, after the
    // canceller's bounded wait, until it completes on its own.
    void holdCancellations(std::uint32_t times = always) { heldCancellations_ = times; }

    // Control requests: refusals, for one vendor request number or (none) any, and the record.
    void refuseVendorRequest(std::optional<std::uint32_t> request, std::uint32_t times = always);
    void refuseResetOnPipe(std::uint32_t times = always) { resetOnPipeRefusals_ = times; }
    const std::vector<VendorRequestRecord>& vendorRequests() const { return vendorRequests_; }
    const std::vector<ResetOnPipeRecord>& resetOnPipeRequests() const { return resetOnPipeRequests_; }
    std::uint32_t latencyMs() const { return bridge_.latencyMs; }
    std::uint16_t bitMode() const { return bridge_.bitMode; }

    // The device as the other access paths see it: the generic USB driver, libusb and the device
    // configuration. Settings and records, in the open.
    DeviceAccess& access() { return access_; }
    const DeviceAccess& access() const { return access_; }

    const std::vector<TransferRecord>& transfers() const { return transfers_; }
    // Calls through the maker's driver that met the device off the bus: opens under its path,
    // and transfers and control requests on pipes whose session ended (each transfer once).
    std::uint32_t callsWhileGone() const { return callsWhileGone_; }
    // Keeps every byte the device receives from the host from now on, in arrival order.
    void keepHostBytes() { keepHostBytes_ = true; }
    const std::vector<std::uint8_t>& hostBytes() const { return hostBytes_; }
    bool pipeOpen(Pipe pipe) const { return pipeOpen_[index(pipe)]; }
    // Empties the records above and the probe's request log, keeping their room, so a long run
    // can read them a stretch at a time without their growth looking like a leak.
    void forgetRecords();
    // Bytes the probe sent that the host has not read yet (payload, before any framing).
    std::size_t pendingToHost() const { return toHost_.size(); }

private:
    friend class VirtualWorld;
    friend class SimPipeFiles;
    friend class SimPipeFile;
    friend class SimPipeRequest;
    friend class SimTransfer;
    friend class SimGenericUsbDevice;
    friend class VirtualLibusb;

    enum class WriteFate { Complete, Stall, Fail };

    static std::size_t index(Pipe pipe) { return pipe == Pipe::In ? 0 : 1; }

    // The bus session: pipes belong to the session they were opened in.
    bool alive(std::uint64_t session) const { return attached_ && session == session_; }
    Nanos sessionEnd(std::uint64_t session) const { return sessionEnds_[session]; }

    std::optional<platform::OpenFailure> takeOpenRefusal(Pipe pipe);
    bool takeRequestCreationFailure();
    WriteFate takeWriteFate();
    bool takeCancellationHold();
    void recordTransfer(Pipe pipe, std::uint32_t length) { transfers_.push_back({pipe, length}); }

    // When a read of `length` submitted at `submitted` completes, as things stand.
    Nanos readReadyTime(Nanos submitted, std::uint32_t length) const;
    // The bytes that read delivers at `at`.
    std::vector<std::uint8_t> takeForHost(std::uint32_t length, Nanos at);
    // Bytes a write delivered at `at`.
    void fromHost(std::span<const std::uint8_t> bytes, Nanos at);
    bool control(Pipe pipe, std::uint32_t code, const std::uint8_t* input, std::uint32_t length);

    std::uint32_t readRoom(std::uint32_t length) const;
    void unplugIfDrained(Nanos at);
    void leaveBus(Nanos at);
    void comeOnBus(bool newPath);

    VirtualWorld& world_;
    InterfaceEntry identity_;
    std::unique_ptr<VirtualProbe> probe_;
    std::string pathStem_;
    bool ftdi_ = false;
    WireModel wire_;

    bool attached_ = false;
    std::uint64_t attachOrder_ = 0;
    std::uint32_t enumerations_ = 0;
    std::uint64_t session_ = 0;
    std::vector<Nanos> sessionEnds_{never};
    std::uint64_t returnTicket_ = 0; // a pending re-enumeration comes back only with its ticket
    std::array<bool, 2> pipeOpen_{};

    std::deque<std::uint8_t> toHost_;
    Nanos toHostSince_{0};
    bool unplugWhenDrained_ = false;

    struct OpenRefusal {
        platform::OpenFailure failure;
        std::uint32_t remaining;
    };
    struct VendorRefusal {
        std::optional<std::uint32_t> request;
        std::uint32_t remaining;
    };
    std::array<std::optional<OpenRefusal>, 2> openRefusals_{};
    std::uint32_t requestCreationCountdown_ = 0;
    std::uint32_t maxReadCompletion_ = 0;
    std::uint32_t stallWrites_ = 0;
    std::uint32_t failWrites_ = 0;
    std::uint32_t heldCancellations_ = 0;
    std::vector<VendorRefusal> vendorRefusals_;
    std::uint32_t resetOnPipeRefusals_ = 0;

    std::vector<VendorRequestRecord> vendorRequests_;
    std::vector<ResetOnPipeRecord> resetOnPipeRequests_;
    std::vector<TransferRecord> transfers_;
    std::uint32_t callsWhileGone_ = 0;
    FtdiSettings bridge_;

    DeviceAccess access_;
    bool keepHostBytes_ = false;
    std::vector<std::uint8_t> hostBytes_;
};

} // namespace sim
