/*
 * Imitates the bridge between host and probe. Vendor requests change the settings or drop waiting
 * bytes, and queued payload is cut into packets that each start with the status bytes. Sizing and
 * framing follow the same arithmetic and must be changed together.
 */
#include "sim/FtdiFraming.h"

#include "platform/ByteOrder.h"
#include "sim/VirtualProbe.h"

#include <algorithm>

namespace sim {

bool applyFtdiVendorRequest(std::uint32_t request, std::uint32_t value, FtdiSettings& settings,
                            std::deque<std::uint8_t>& toHost, VirtualProbe* probe)
{
    switch (request) {
    case ftdiRequestReset:
        // Value 0 meets this condition and the next, so a full reset empties both directions,
        // while a purge empties one.
        if (value == 0 || value == ftdiPurgeRx)
            toHost.clear();
        if ((value == 0 || value == ftdiPurgeTx) && probe)
            probe->dropPartialInput();
        return true;
    case ftdiRequestSetLatencyTimer:
        settings.latencyMs = ftdiLatencyFromRequest(value);
        return true;
    case ftdiRequestSetBitMode:
        settings.bitMode = static_cast<std::uint16_t>(value);
        return true;
    default:
        return false;
    }
}

std::uint32_t framedSize(std::size_t payload, std::uint32_t room)
{
    std::uint32_t size = 0;
    // A further packet needs room for its status and at least one payload byte. A payload of 100
    // with room 128 gives 64 + 40 = 104; with room 66 it stops at 64, as the 2 bytes left hold no
    // payload.
    while (payload > 0 && room - size > ftdiStatusSize) {
        auto take = std::min<std::size_t>({payload, ftdiPayloadPerPacket, room - size - ftdiStatusSize});
        size += ftdiStatusSize + static_cast<std::uint32_t>(take);
        payload -= take;
    }
    // Room 1 gives 1 and room 0 gives 0.
    return size != 0 ? size : std::min(room, ftdiStatusSize);
}

std::vector<std::uint8_t> frameForHost(std::deque<std::uint8_t>& payload, std::uint32_t room)
{
    std::vector<std::uint8_t> packets;
    while (!payload.empty() && room - packets.size() > ftdiStatusSize) {
        auto take = std::min<std::size_t>({payload.size(), ftdiPayloadPerPacket, room - packets.size() - ftdiStatusSize});
        packets.insert(packets.end(), ftdiStatusBytes.begin(), ftdiStatusBytes.end());
        auto end = payload.begin() + static_cast<std::ptrdiff_t>(take);
        packets.insert(packets.end(), payload.begin(), end);
        // Framed bytes leave the queue; what did not fit stays at its front for the next call.
        payload.erase(payload.begin(), end);
    }
    if (packets.empty())
        packets.assign(ftdiStatusBytes.begin(), ftdiStatusBytes.begin() + std::min(room, ftdiStatusSize));
    return packets;
}

std::optional<VendorRequestBlock> decodeVendorRequestBlock(const std::uint8_t* input, std::uint32_t length)
{
    // The length is settled here, so the four loads below stay within the input.
    if (length != 16 || !input)
        return std::nullopt;
    const std::span<const std::uint8_t> block(input, length);
    return VendorRequestBlock{loadLe32(block, 0), loadLe32(block, 4), loadLe32(block, 8), loadLe32(block, 12)};
}

} // namespace sim
