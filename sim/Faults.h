#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace sim {

// A count of times that never runs out.
inline constexpr std::uint32_t always = std::numeric_limits<std::uint32_t>::max();

// Uses up one turn of a count of times; false when none is left.
constexpr bool takeTurn(std::uint32_t& remaining)
{
    if (remaining == 0)
        return false;
    if (remaining != always)
        --remaining;
    return true;
}

// Ways a probe's firmware can misbehave towards the host.
enum class Fault {
    NoReply,         // the request is carried out but not answered
    WrongTag,        // the reply's tag has its lowest bit flipped
    StatusZero,      // a tag-and-status reply reports failure
    CorruptChecksum, // a checksum reply carries a wrong checksum
    Busy,            // a connect is answered busy and not carried out
};

// A fault as it reached a request: the kind, and the request's tag and address.
struct DeliveredFault {
    Fault fault;
    std::uint8_t requestTag;
    std::uint32_t address;
    bool operator==(const DeliveredFault&) const = default;
};

// The faults planned for the coming requests. Each rule covers a number of requests (or
// `always`), optionally only those with one request tag; a request uses up one turn of the first
// rule of each kind that matches it, and only a fault that applies to it counts. Every turn
// taken is recorded, so a test can tell a fault that fired from one that never met its request.
class FaultPlan {
public:
    void inject(Fault fault, std::uint32_t times = 1, std::optional<std::uint8_t> requestTag = std::nullopt);
    // Drops the rules still planned; the record of delivered faults stays.
    void clear() { rules_.clear(); }

    // Takes one turn of a matching rule for the request and records it; true when there was one.
    bool take(Fault fault, std::uint8_t requestTag, std::uint32_t address);

    // The faults delivered so far, in order.
    const std::vector<DeliveredFault>& delivered() const { return delivered_; }

private:
    struct Rule {
        Fault fault;
        std::uint32_t remaining;
        std::optional<std::uint8_t> requestTag;
    };
    std::vector<Rule> rules_;
    std::vector<DeliveredFault> delivered_;
};

// Applies what the plan holds for a request with `requestTag` at `address` to the reply the
// firmware made for it. An empty reply stays empty and uses up nothing.
void applyReplyFaults(FaultPlan& plan, std::uint8_t requestTag, std::uint32_t address, std::vector<std::uint8_t>& reply);

} // namespace sim
