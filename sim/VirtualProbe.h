#pragma once

#include "link/ProbeModels.h"
#include "sim/Faults.h"
#include "sim/FlashMemory.h"
#include "sim/LoaderEngine.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct FirmwareCatalogueEntry;

namespace sim {

// Whether a probe of this product reaches the host through an FTDI bridge chip.
constexpr bool hasFtdiBridge(std::uint16_t productId)
{
    const ProbeModel* model = probeModelFor(productId);
    return model && model->ftdiBridge;
}

// What a virtual probe is when it is plugged in.
struct ProbeConfig {
    std::uint16_t productId = 16;
    std::string serial = "SN000001";          // empty: the system makes up the instance text
    std::uint32_t loadAddress = 0x6000;
    std::uint32_t memorySize = probeMemorySize; // memory from address 0
    std::vector<std::uint8_t> installedImage;  // programmed at loadAddress; empty: memory erased
    bool applicationPresent = false;           // the application runs at power-on
    std::uint32_t busyConnects = 0;            // connects the application answers busy (or `always`)
    bool reenumeratesOnHandover = false;       // the handover drops the device off the bus
    std::uint32_t reenumerationDelayMs = 2500; // until it is back, running its loader
    bool newPathAfterReenumeration = true;     // back under another device path, same serial
    LoaderVersion loaderVersion{};
};

// A probe of a catalogued model: its row's load address and re-enumeration flag and, when
// `firmwareInstalled`, the carried image installed with the application running. Product 4 is
// only the catalogued model from serial "04020000" on.
ProbeConfig modelProbe(std::uint16_t productId, std::string serial, bool firmwareInstalled);

// The row's carried image under the version its release notes list before the carried one
// (2.12 for the Tallis's 2.14, 1.0 for the Plover's 1.1), with a build text of its own (the
// carried one's, built a year before), so that installing the carried one shows a change.
// Raises std::invalid_argument when the notes list none.
std::vector<std::uint8_t> olderImage(const FirmwareCatalogueEntry& row);

// A request as the probe's log keeps it.
struct LoggedRequest {
    std::uint8_t tag;
    std::uint32_t address;
    std::uint32_t length;
};

// The firmware side of a probe: the resident loader over flash memory, the application firmware
// in front of it until the handover, and the planned faults. It sees bytes, not transfers.
//
// The application answers loader information as the loader does and a connect with busy
// (config.busyConnects times), then hands over: in place, the loader answering that connect, or,
// when it re-enumerates, leaving the connect unanswered. It answers nothing else.
class VirtualProbe {
public:
    enum class Action {
        None,
        Reenumerate, // the application handed over and the device drops off the bus for a while
        Unplug,      // the planned unplug is due once the answers sent so far have been read
    };

    explicit VirtualProbe(const ProbeConfig& config);

    // Takes bytes from the host; the answers are appended to `toHost`.
    Action receive(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& toHost);
    // Forgets a request received in part (the bridge's transmit purge, an unplug).
    void dropPartialInput() { parser_.reset(); }
    // Power-on state: the application runs when present, its busy count starts again.
    void powerOn();

    const ProbeConfig& config() const { return config_; }
    bool runningApplication() const { return runningApplication_; }
    bool connected() const { return loader_.connected(); }
    bool imagePresent() const { return loader_.imagePresent(); }

    // Memory contents; empty when the range is not inside the memory.
    std::vector<std::uint8_t> memory(std::uint32_t address, std::uint32_t length) const;
    bool holdsImage(std::uint32_t address, std::span<const std::uint8_t> image) const;
    FlashMemory& flash() { return memory_; }

    // Keyed requests in arrival order, and the count of requests ignored for their key.
    const std::vector<LoggedRequest>& requests() const { return log_; }
    std::vector<std::uint8_t> requestTags() const;
    std::uint32_t unkeyedRequests() const { return unkeyed_; }
    // Empties the log, keeping its room.
    void forgetRequests()
    {
        log_.clear();
        unkeyed_ = 0;
    }

    FaultPlan& faults() { return faults_; }
    // The device detaches itself once it has answered this many more keyed requests; 0 cancels.
    void unplugAfter(std::uint32_t requests);

private:
    std::vector<std::uint8_t> respond(const LoaderRequest& request, Action& action);

    ProbeConfig config_;
    FlashMemory memory_;
    LoaderEngine loader_;
    RequestParser parser_;
    FaultPlan faults_;
    bool runningApplication_ = false;
    std::uint32_t busyLeft_ = 0;
    std::optional<std::uint32_t> unplugCountdown_;
    std::vector<LoggedRequest> log_;
    std::uint32_t unkeyed_ = 0;
};

} // namespace sim
