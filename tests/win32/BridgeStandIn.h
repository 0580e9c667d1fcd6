#pragma once

// The FTDI bridge of a probe behind the maker's driver, on the real Win32 API: the driver's two
// pipe files are named pipes that a thread of the bridge serves, a virtual probe behind them.
// A read of "PIPE00" is the chip's IN transfer: it brings the chip's 64-byte packets, two status
// bytes and up to 62 payload bytes each, back to back; with nothing to send, one status-only
// packet once the latency time has gone by. "PIPE01" is a message pipe whose writes go to the
// probe. Named pipes take no driver control request, so BridgePipeFiles opens the pipe files
// with the real Win32 code and hands only their control requests to the bridge.

#include "platform/PipeFiles.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/Win32PipeFiles.h"
#include "sim/FtdiFraming.h"
#include "sim/VirtualDevice.h"
#include "sim/VirtualProbe.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace standin {

class Bridge {
public:
    explicit Bridge(const sim::ProbeConfig& config);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    const std::string& devicePath() const { return devicePath_; }
    // The probe, to plan its faults before the program first opens the bridge.
    sim::VirtualProbe& probe() { return probe_; }

    // The driver's side, called from the program's thread. Before the pipe file `name` is opened:
    // "PIPE00" begins a new connection on fresh server ends of both pipes (none once unplugged,
    // so the open fails as for a device that is gone).
    void opening(const std::string& name);
    bool control(std::uint32_t code, const std::uint8_t* input, std::uint32_t length);
    // A read of `length` bytes was submitted on "PIPE00", or given up on.
    void readSubmitted(std::uint32_t length);
    void readGivenUp();
    // A read brought the host its bytes: a planned unplug is carried out once the host has read
    // every answer before it.
    void readCompleted();

    // What went over the bridge, for the test once the program is done.
    struct Record {
        std::vector<sim::LoggedRequest> requests; // the probe's log
        std::vector<sim::VendorRequestRecord> vendorRequests;
        std::vector<std::uint8_t> resetOnPipe; // the settings asked for
        std::vector<std::uint8_t> toHost;      // every byte the chip sent, packets back to back
        std::vector<std::uint8_t> fromHost;    // every byte the host wrote
        std::uint32_t latencyMs = 0;
        std::string trouble; // a pipe operation of the bridge's own that failed
    };
    Record record() const;
    bool holdsImage(std::uint32_t address, std::span<const std::uint8_t> image) const;

private:
    struct Connection;

    enum class Step {
        Wait, // `waitMs` at most
        Send, // `packets` to the read outstanding
    };

    void serve(Connection& connection);
    Step nextStep(DWORD& waitMs, std::vector<std::uint8_t>& packets);
    // A message the host wrote on "PIPE01".
    void fromHost(const std::vector<std::uint8_t>& bytes);
    void endConnection();
    void note(const std::string& trouble);

    const std::string devicePath_;
    platform::win32::UniqueHandle readNoticed_; // auto-reset: a read was submitted

    mutable std::mutex mutex_;
    sim::VirtualProbe probe_;
    sim::FtdiSettings settings_;
    std::deque<std::uint8_t> pending_; // the probe's answers not yet sent to the host
    bool unplugWhenRead_ = false;
    bool unplugged_ = false;
    std::optional<std::uint32_t> readWanted_;
    std::chrono::steady_clock::time_point readSince_;
    Record record_;

    std::unique_ptr<Connection> connection_;
};

// The maker's driver's pipe files as the real Win32 backend opens them, their control requests
// answered by the bridge and their reads of "PIPE00" made known to it.
class BridgePipeFiles final : public platform::PipeFiles {
public:
    explicit BridgePipeFiles(Bridge& bridge) : bridge_(bridge) {}
    platform::PipeOpenResult open(const std::string& name) override;

private:
    Bridge& bridge_;
    platform::win32::Win32PipeFiles real_;
};

} // namespace standin
