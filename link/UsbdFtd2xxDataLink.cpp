/*
 * Drives an FTDI bridge through a pipe pair: data travels over the pipes, while bridge requests go
 * as control calls on the in pipe. The constructor opens the pair first because the set-up steps
 * need it. Data writes report failure as -1 and vendor requests as false, but setResetOnPipe
 * raises.
 */
#include "link/UsbdFtd2xxDataLink.h"

#include "link/HException.h"
#include "link/IdlePasses.h"
#include "platform/ByteOrder.h"
#include "platform/Platform.h"

#include <algorithm>

namespace {

constexpr std::int32_t maxWriteChunk = 65536;

} // namespace

std::array<std::uint8_t, 16> VendorRequestBlock::bytes() const
{
    std::array<std::uint8_t, 16> out{};
    // Stored byte by byte, so the layout does not depend on the host's byte order: a request of 1
    // puts 01 00 00 00 at offsets 4 to 7.
    storeLe32(out, 0, reserved);
    storeLe32(out, 4, request);
    storeLe32(out, 8, value);
    storeLe32(out, 12, index);
    return out;
}

UsbdFtd2xxDataLink::UsbdFtd2xxDataLink(const DeviceRecord& record, std::int32_t channel)
    : Ftd2xxDataLink(channel)
{
    // If a set-up step raises, the pipes member is destroyed with the partly built link and
    // everything it opened is closed.
    pipes = openPipePair(record.devicePath);
    setResetOnPipe(false);
    setLatencyTimer(1);
    purge();
}

UsbdFtd2xxDataLink::~UsbdFtd2xxDataLink() = default;

std::int32_t UsbdFtd2xxDataLink::write(const std::uint8_t* buffer, std::int32_t length)
{
    if (length <= 0)
        return length < 0 ? -1 : 0;
    std::int32_t remaining = length;
    IdlePasses idle;
    while (remaining > 0) {
        std::int32_t chunk = std::min(remaining, maxWriteChunk);
        std::int32_t moved = pipeWritePacket(*pipes, buffer, chunk, timeoutMs());
        // The result is -1 even when earlier chunks have already gone out, so the caller cannot
        // tell from it how much was sent.
        if (moved < 0)
            return -1;
        moved = std::min(moved, chunk);
        // Catches a pipe that keeps accepting nothing, which would otherwise hold the loop here.
        if (idle.overdue(static_cast<std::uint32_t>(moved), timeoutMs()))
            return -1;
        buffer += moved;
        remaining -= moved;
    }
    // The loop ends normally only when nothing remains, so the full length has been moved.
    return length;
}

std::int32_t UsbdFtd2xxDataLink::readPacket(std::uint8_t* buffer, std::int32_t length)
{
    return pipeReadPacket(*pipes, buffer, length, timeoutMs());
}

bool UsbdFtd2xxDataLink::vendorRequest(std::int32_t request, std::int32_t value, std::int32_t index)
{
    VendorRequestBlock block;
    block.request = static_cast<std::uint32_t>(request);
    block.value = static_cast<std::uint32_t>(value);
    block.index = static_cast<std::uint32_t>(index);
    const auto input = block.bytes();
    for (std::int32_t attempt = 0; attempt < vendorRequestAttempts; ++attempt) {
        if (pipes->inPipe->control(platform::controlVendorRequest, input.data(), static_cast<std::uint32_t>(input.size())))
            return true;
        // The pause follows each failed attempt, the last included, so a request that fails
        // throughout also waits once more before returning false.
        platform::clock().sleep(vendorRequestPauseMs);
    }
    return false;
}

void UsbdFtd2xxDataLink::setResetOnPipe(bool on)
{
    const std::uint8_t flag = on ? 1 : 0;
    // Tried once, unlike vendorRequest; a refusal raises and so ends construction when it happens
    // there.
    if (!pipes->inPipe->control(platform::controlResetOnPipe, &flag, 1))
        throw HException("Cannot set reset on pipe");
}
