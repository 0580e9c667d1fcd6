/*
 * Moves probe data through a pair of pipes with requests that are submitted, waited for and then
 * asked for their result. read and write split a buffer into chunks and pass each one to
 * transferChunk, which raises with the message set of its direction. They go on until the whole
 * length has moved, so a short completion only leads to another pass. The packet calls skip this
 * loop and go straight to the pipe pair's helpers.
 */
#include "link/UsbQuorvexWinDataLink.h"

#include "link/HException.h"
#include "link/IdlePasses.h"

#include <algorithm>

namespace {

// One text for each stage at which a pass can fail: submit, wait and result.
struct TransferMessages {
    const char* notPending;
    const char* timedOut;
    const char* failed;
};

constexpr TransferMessages readMessages{
    "read operation failed (I/O pending)", "read operation timed out", "read operation failed (GetOverlappedResult)"};
constexpr TransferMessages writeMessages{"write operation failed", "write operation timed out", "write operation failed"};

// One pass of a buffered transfer: submit, bounded wait, result. Returns the count moved.
template <typename Submit>
std::uint32_t transferChunk(platform::PipeRequest& request, Submit submit, std::int32_t timeoutMs,
                            const TransferMessages& messages)
{
    if (!submit())
        throw HException(messages.notPending);
    // A negative time-out becomes 0; cast directly, -1 would turn into a wait of 4294967295.
    auto bound = static_cast<std::uint32_t>(std::max(timeoutMs, 0));
    if (request.wait(bound) != platform::PipeRequest::WaitOutcome::Signalled) {
        // The request may still be using the caller's buffer, so it is cancelled before the
        // exception gives that buffer back.
        request.cancel();
        throw HException(messages.timedOut);
    }
    std::optional<std::uint32_t> moved = request.result();
    if (!moved) {
        request.cancel();
        throw HException(messages.failed);
    }
    return *moved;
}

} // namespace

UsbQuorvexWinDataLink::UsbQuorvexWinDataLink(const DeviceRecord& record)
{
    setTimeout(constructionTimeoutMs);
    pipes = openPipePair(record.devicePath);
}

UsbQuorvexWinDataLink::~UsbQuorvexWinDataLink() = default;

std::int32_t UsbQuorvexWinDataLink::read(std::uint8_t* buffer, std::int32_t length)
{
    std::int32_t total = 0;
    // A pass that moves 0 bytes leaves length unchanged, so without this check a pipe completing
    // empty could keep the loop running for good.
    IdlePasses idle;
    while (length > 0) {
        // If every pass completes in full, 150000 bytes go as 65536, 65536 and 18928. After a
        // short pass the chunk is worked out again from what is left.
        auto chunk = static_cast<std::uint32_t>(std::min(length, maxChunk));
        std::uint32_t moved = transferChunk(
            *pipes->inRequest, [&] { return pipes->inRequest->submitRead(buffer, chunk); }, timeoutMs(), readMessages);
        // A completion longer than asked would be a driver fault; never walk past the buffer.
        moved = std::min(moved, chunk);
        if (idle.overdue(moved, timeoutMs()))
            throw HException(readMessages.timedOut);
        total += static_cast<std::int32_t>(moved);
        buffer += moved;
        length -= static_cast<std::int32_t>(moved);
    }
    return total;
}

std::int32_t UsbQuorvexWinDataLink::write(const std::uint8_t* buffer, std::int32_t length)
{
    std::int32_t total = 0;
    IdlePasses idle;
    while (length > 0) {
        auto chunk = static_cast<std::uint32_t>(std::min(length, maxChunk));
        std::uint32_t moved = transferChunk(
            *pipes->outRequest, [&] { return pipes->outRequest->submitWrite(buffer, chunk); }, timeoutMs(),
            writeMessages);
        // Capped so that the pointer stays inside the buffer and length cannot drop below zero.
        moved = std::min(moved, chunk);
        if (idle.overdue(moved, timeoutMs()))
            throw HException(writeMessages.timedOut);
        total += static_cast<std::int32_t>(moved);
        buffer += moved;
        length -= static_cast<std::int32_t>(moved);
    }
    return total;
}

std::int32_t UsbQuorvexWinDataLink::readPacket(std::uint8_t* buffer, std::int32_t length)
{
    return pipeReadPacket(*pipes, buffer, length, timeoutMs());
}

std::int32_t UsbQuorvexWinDataLink::writePacket(const std::uint8_t* buffer, std::int32_t length)
{
    return pipeWritePacket(*pipes, buffer, length, timeoutMs());
}
