/*
 * Builds the loader's requests, sends them over a data link and judges the replies. A request
 * starts with a tag and the key, and memory requests add an address and a length. sendExact and
 * receiveExact turn a wrong byte count into an exception, so the operations above them deal only
 * with complete messages. Each operation that waits for an answer reads it before returning, which
 * keeps requests and replies in step on the shared link.
 */
#include "loader/LoaderProtocol.h"

#include "link/HException.h"
#include "loader/MemoryChecksum.h"
#include "loader/PreciseDelay.h"
#include "platform/ByteOrder.h"

#include <cstddef>
#include <limits>

namespace {

using Request = std::array<std::uint8_t, loaderRequestSize>;
using MemoryRequest = std::array<std::uint8_t, loaderMemoryRequestSize>;

// Tag first, then the four key bytes: a disconnect goes out as 02 51 56 4C 44.
Request request(std::uint8_t tag)
{
    Request bytes{};
    bytes[0] = tag;
    for (std::size_t i = 0; i < loaderMagic.size(); ++i)
        bytes[1 + i] = loaderMagic[i];
    return bytes;
}

// Puts the address at offset 5 and the length at offset 9, right after the five-byte head. Address
// 0x08004000 is sent as 00 40 00 08.
MemoryRequest memoryRequest(std::uint8_t tag, std::uint32_t address, std::uint32_t length)
{
    MemoryRequest bytes{};
    Request head = request(tag);
    for (std::size_t i = 0; i < head.size(); ++i)
        bytes[i] = head[i];
    storeLe32(bytes, 5, address);
    storeLe32(bytes, 9, length);
    return bytes;
}

template <std::size_t N>
void send(HDataLink& link, const std::array<std::uint8_t, N>& bytes)
{
    // The count comes from the array's type, so it cannot differ from the size of the request
    // built.
    sendExact(link, bytes.data(), static_cast<std::int32_t>(N));
}

// The tag is judged before the status, so a wrong tag is reported whatever the status says.
void judgeStatusReply(const std::array<std::uint8_t, loaderStatusReplySize>& reply,
                      std::uint8_t requestTag, const char* failed, const char* wrongTag)
{
    // The expected tag is 0xFF minus the request's: a memory write, tag 3, must be answered with
    // 0xFC.
    if (reply[0] != loaderReplyTag(requestTag))
        throw HException(wrongTag);
    // Zero alone counts as failure here. The busy value 0xFF has a meaning only in loaderConnect,
    // which therefore judges its replies itself.
    if (reply[1] == loaderStatusFailed)
        throw HException(failed);
}

} // namespace

void sendExact(HDataLink& link, const std::uint8_t* bytes, std::int32_t count)
{
    // Some links raise on failure and others return -1 or a short count; comparing with the full
    // count turns the latter into exceptions too.
    if (link.write(bytes, count) != count)
        throw HException("write timed out");
}

void receiveExact(HDataLink& link, std::uint8_t* buffer, std::int32_t count)
{
    if (link.read(buffer, count) != count)
        throw HException("hardware error: target JTAG adapter data link read timed out");
}

void loaderConnect(HDataLink& link, bool waitForReply, const std::function<bool()>& stop)
{
    const Request connect = request(loaderTagConnect);
    // Bytes left over from earlier traffic would otherwise be read as the answer to this connect.
    link.purge();
    send(link, connect);
    if (!waitForReply)
        return;

    int busyAnswers = 0;
    for (;;) {
        std::array<std::uint8_t, loaderStatusReplySize> reply{};
        receiveExact(link, reply.data(), loaderStatusReplySize);
        if (reply[0] != loaderReplyTag(loaderTagConnect))
            throw HException("connect failed, unexpected tag returned");
        if (reply[1] == loaderStatusFailed)
            throw HException("connect failed");
        if (reply[1] != loaderStatusBusy)
            return;
        // The first request and nine repeats make ten. The tenth busy answer raises at once, after
        // nine pauses of 1000 ms, with no further pause or request.
        if (++busyAnswers == loaderConnectRequests)
            throw HException("connect failed");
        // Asked only after a busy answer that leaves tries over, so the tenth one reports a failed
        // connect even if the caller also wants to stop. An empty function is skipped.
        if (stop && stop())
            throw ConnectStopped();
        preciseDelay(loaderBusyPauseMs);
        // Whatever the probe sent while it was busy must not be taken for the next answer.
        link.purge();
        send(link, connect);
    }
}

void loaderDisconnect(HDataLink& link)
{
    send(link, request(loaderTagDisconnect));
    std::array<std::uint8_t, loaderStatusReplySize> reply{};
    receiveExact(link, reply.data(), loaderStatusReplySize);
    // Purged before the reply is judged, so a failed disconnect leaves the link clean too.
    link.purge();
    judgeStatusReply(reply, loaderTagDisconnect, "disconnect failed",
                     "disconnect failed, unexpected tag returned");
}

void loaderWriteMemory(HDataLink& link, std::uint32_t address, std::uint32_t length,
                       const std::uint8_t* data)
{
    // The link's write takes a signed count; a larger range could not go out as one write.
    if (length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        throw HException("write timed out");
    // The header and the data are two writes on the link but one request to the loader, and a
    // single status reply covers both.
    send(link, memoryRequest(loaderTagWriteMemory, address, length));
    sendExact(link, data, static_cast<std::int32_t>(length));
    std::array<std::uint8_t, loaderStatusReplySize> reply{};
    receiveExact(link, reply.data(), loaderStatusReplySize);
    judgeStatusReply(reply, loaderTagWriteMemory, "memory write failed",
                     "memory write failed, unexpected tag returned");
}

void loaderEraseMemory(HDataLink& link, std::uint32_t address, std::uint32_t length)
{
    // Laid out like a write request, but no data follows it.
    send(link, memoryRequest(loaderTagEraseMemory, address, length));
    std::array<std::uint8_t, loaderStatusReplySize> reply{};
    receiveExact(link, reply.data(), loaderStatusReplySize);
    judgeStatusReply(reply, loaderTagEraseMemory, "memory erase failed",
                     "memory erase failed, unexpected tag returned");
}

bool loaderCheckMemory(HDataLink& link, std::uint32_t address, std::uint32_t length,
                       const std::uint8_t* data)
{
    send(link, memoryRequest(loaderTagCheckMemory, address, length));
    // Computed while the loader works on its side of the comparison.
    const std::uint32_t expected = memoryChecksum(data, length);
    std::array<std::uint8_t, loaderChecksumReplySize> reply{};
    receiveExact(link, reply.data(), loaderChecksumReplySize);
    // The checksum is little-endian at offsets 2 to 5: bytes 78 56 34 12 read as 0x12345678.
    return loadLe32(reply, 2) == expected;
}

std::uint32_t loaderMemoryChecksum(HDataLink& link, std::uint32_t address, std::uint32_t length)
{
    // Sends the same request as loaderCheckMemory but hands the loader's value back, so no host
    // copy of the range is needed.
    send(link, memoryRequest(loaderTagCheckMemory, address, length));
    std::array<std::uint8_t, loaderChecksumReplySize> reply{};
    receiveExact(link, reply.data(), loaderChecksumReplySize);
    return loadLe32(reply, 2);
}

void loaderGetInfo(HDataLink& link, LoaderInfo& info)
{
    send(link, request(loaderTagGetInfo));
    std::array<std::uint8_t, loaderInfoReplySize> reply{};
    receiveExact(link, reply.data(), loaderInfoReplySize);
    // Judged before any field is stored, so a wrong tag leaves the caller's info as it was.
    if (reply[0] != loaderReplyTag(loaderTagGetInfo))
        throw HException("get loader info failed, unexpected tag returned");

    // Fields are read at fixed offsets instead of copying the reply over the struct, so padding
    // and host byte order play no part.
    info.loaderVersionMajor = loadLe16(reply, 1);
    info.loaderVersionMinor = loadLe16(reply, 3);
    info.reserved = loadLe32(reply, 5);
    info.imagePresent = loadLe32(reply, 9);

    // The two bytes after each version number are not read; the build text takes the 36 bytes
    // that are left and ends in zeros.
    ImageHeader& header = info.installedHeader;
    header.magic = loadLe32(reply, 13);
    header.headerSize = loadLe32(reply, 17);
    header.payloadLength = loadLe32(reply, 21);
    header.payloadChecksum = loadLe32(reply, 25);
    header.formatVersion = loadLe32(reply, 29);
    header.versionMajor = loadLe16(reply, 33);
    header.versionMinor = loadLe16(reply, 37);
    constexpr std::size_t buildTextOffset = 41;
    constexpr std::size_t buildTextCarried = loaderInfoReplySize - buildTextOffset;
    // Index 35 reads reply[76], the last byte received. From 36 on zeros are stored, which avoids
    // reading past the reply and clears old text when info is reused.
    for (std::size_t i = 0; i < header.buildText.size(); ++i)
        header.buildText[i] = i < buildTextCarried ? reply[buildTextOffset + i] : std::uint8_t{0};
}
