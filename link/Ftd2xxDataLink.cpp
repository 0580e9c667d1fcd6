/*
 * Delivers payload bytes from an FTDI bridge and sends its control requests, on top of the two raw
 * transfers a derived link supplies. read() serves callers from rxBuffer and refills it through
 * readPacket and stripStatusBytes, so status bytes stay out of the buffer. purge() empties the
 * device's queues and that same buffer. Failures in read() come back as a negative count, while
 * refused control requests raise HException.
 */
#include "link/Ftd2xxDataLink.h"

#include "link/HException.h"
#include "link/IdlePasses.h"

#include <algorithm>
#include <cstring>

namespace {

struct Channel {
    std::int32_t number;
    std::int32_t requestIndex;
    std::int32_t outEndpoint;
    std::int32_t inEndpoint;
};

// For channel n the request index is n + 1, the OUT endpoint 2n + 2 and the IN endpoint 0x80 | (2n
// + 1): channel 2 gives 3, 0x06 and 0x85.
Channel channelFor(std::int32_t channel)
{
    switch (channel) {
    case 1:
        return {1, 2, 0x04, 0x83};
    case 2:
        return {2, 3, 0x06, 0x85};
    case 3:
        return {3, 4, 0x08, 0x87};
    default:
        return {0, 1, 0x02, 0x81};
    }
}

constexpr std::int32_t requestReset = 0;
// A value sent with requestReset, as is resetPurgeTx; neither is a request number of its own.
constexpr std::int32_t resetPurgeRx = 1;
constexpr std::int32_t resetPurgeTx = 2;
constexpr std::int32_t requestSetLatencyTimer = 9;
constexpr std::int32_t requestSetBitMode = 11;

} // namespace

std::int32_t stripStatusBytes(const std::uint8_t* raw, std::int32_t rawCount, std::int32_t packetSize,
                              std::uint8_t* destination)
{
    std::int32_t appended = 0;
    // With 130 raw bytes in packets of 64, the passes see 64, 64 and 2 bytes and append 62, 62 and
    // nothing: 124.
    for (std::int32_t at = 0; at < rawCount; at += packetSize) {
        std::int32_t packet = std::min(packetSize, rawCount - at);
        if (packet <= 2)
            continue;
        std::memcpy(destination + appended, raw + at + 2, static_cast<std::size_t>(packet - 2));
        appended += packet - 2;
    }
    return appended;
}

Ftd2xxDataLink::Ftd2xxDataLink(std::int32_t channel)
{
    Channel c = channelFor(channel);
    channelNumber_ = c.number;
    requestIndex_ = c.requestIndex;
    outEndpoint_ = c.outEndpoint;
    inEndpoint_ = c.inEndpoint;
}

std::int32_t Ftd2xxDataLink::read(std::uint8_t* buffer, std::int32_t length)
{
    if (length < 0)
        return -1;
    IdlePasses idle;
    std::int32_t remaining = length;
    for (;;) {
        if (rxCount > 0) {
            std::int32_t take = std::min(remaining, rxCount);
            std::memcpy(buffer, rxBuffer.data() + rxNext, static_cast<std::size_t>(take));
            rxNext += take;
            rxCount -= take;
            buffer += take;
            remaining -= take;
        }
        if (remaining == 0)
            return length;

        // Reached only with rxBuffer drained, since bytes are still wanted, so the refill
        // overwrites nothing undelivered.
        std::array<std::uint8_t, rxBufferSize> work;
        std::int32_t got = readPacket(work.data(), rxBufferSize);
        if (got < 0)
            return got;
        if (got > 0) {
            // A completion longer than asked would be a transport fault; never read past the area.
            rxCount = stripStatusBytes(work.data(), std::min(got, rxBufferSize), packetSize, rxBuffer.data());
            rxNext = 0;
        }
        // The payload count is passed, not the raw one: a packet of status bytes alone counts as
        // an empty pass, so an idle bridge that keeps answering still times out.
        if (idle.overdue(static_cast<std::uint32_t>(rxCount), timeoutMs()))
            return length - remaining;
    }
}

void Ftd2xxDataLink::purge()
{
    if (!vendorRequest(requestReset, resetPurgeRx, requestIndex_))
        throw HException("cannot purge RX");
    if (!vendorRequest(requestReset, resetPurgeTx, requestIndex_))
        throw HException("cannot purge TX");
    // Dropped only after both requests succeed; rxNext can stay, as the next refill sets it to 0.
    rxCount = 0;
}

void Ftd2xxDataLink::setLatencyTimer(std::int32_t ms)
{
    if (!vendorRequest(requestSetLatencyTimer, ms, requestIndex_))
        throw HException("Cannot set latency timer");
}

void Ftd2xxDataLink::setBitMode(std::uint8_t mask, std::uint8_t mode)
{
    // Mode goes in the high byte and mask in the low one: mode 0x02 with mask 0xFF gives 0x02FF.
    std::int32_t value = (static_cast<std::int32_t>(mode) << 8) | mask;
    if (!vendorRequest(requestSetBitMode, value, requestIndex_))
        throw HException("cannot set bit mode");
}
