/*
 * Plans faults and works them into replies. Rules added by `inject` are spent by `take`, which
 * also records each delivery, so `applyReplyFaults` asks for a kind only once the reply is one it
 * can alter.
 */
#include "sim/Faults.h"

#include "loader/LoaderProtocol.h"

namespace sim {

void FaultPlan::inject(Fault fault, std::uint32_t times, std::optional<std::uint8_t> requestTag)
{
    if (times != 0)
        rules_.push_back({fault, times, requestTag});
}

bool FaultPlan::take(Fault fault, std::uint8_t requestTag, std::uint32_t address)
{
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (it->fault != fault || (it->requestTag && *it->requestTag != requestTag))
            continue;
        // A rule goes with its last turn, so none stays at 0. The erase invalidates the iterator,
        // which is why the loop is left right after it.
        if (it->remaining != always && --it->remaining == 0)
            rules_.erase(it);
        delivered_.push_back({fault, requestTag, address});
        return true;
    }
    return false;
}

void applyReplyFaults(FaultPlan& plan, std::uint8_t requestTag, std::uint32_t address, std::vector<std::uint8_t>& reply)
{
    if (reply.empty())
        return;
    // Asked first: a dropped reply uses up no turn of the other kinds, which can otherwise combine
    // on one reply.
    if (plan.take(Fault::NoReply, requestTag, address)) {
        reply.clear();
        return;
    }
    if (plan.take(Fault::WrongTag, requestTag, address))
        reply[0] ^= 0x01;
    const bool statusReply = reply.size() == static_cast<std::size_t>(loaderStatusReplySize);
    // The size is tested before `take`, so a reply of another shape costs no turn.
    if (statusReply && plan.take(Fault::StatusZero, requestTag, address))
        reply[1] = loaderStatusFailed;
    const bool checksumReply = requestTag == loaderTagCheckMemory
        && reply.size() == static_cast<std::size_t>(loaderChecksumReplySize);
    if (checksumReply && plan.take(Fault::CorruptChecksum, requestTag, address))
        reply[2] ^= 0xFF;
}

} // namespace sim
