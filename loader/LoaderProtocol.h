#pragma once

#include "firmware/ImageHeader.h"
#include "link/HDataLink.h"
#include "link/HException.h"

#include <array>
#include <cstdint>
#include <functional>

// Host side of the tagged request/reply protocol spoken with the probe's resident loader. Every
// operation blocks for as long as the link lets it and raises HException on failure; exceptions
// raised by the link itself pass through unchanged. The protocol keeps no state between calls.

// The request key: the four bytes after every request tag by which the probe's loader knows a
// request is meant for it ("QVLD").
inline constexpr std::array<std::uint8_t, 4> loaderMagic{0x51, 0x56, 0x4C, 0x44};

// Request tags. The loader answers with the tag 0xFF - request tag.
inline constexpr std::uint8_t loaderTagConnect = 1;
inline constexpr std::uint8_t loaderTagDisconnect = 2;
inline constexpr std::uint8_t loaderTagWriteMemory = 3;
inline constexpr std::uint8_t loaderTagEraseMemory = 5;
inline constexpr std::uint8_t loaderTagCheckMemory = 7;
inline constexpr std::uint8_t loaderTagGetInfo = 8;

constexpr std::uint8_t loaderReplyTag(std::uint8_t requestTag)
{
    return static_cast<std::uint8_t>(0xFF - requestTag);
}

// Request sizes: tag and key; memory requests add the address and the length (little-endian).
inline constexpr std::int32_t loaderRequestSize = 5;
inline constexpr std::int32_t loaderMemoryRequestSize = 13;

// Reply sizes: tag and status; the checksum reply; the loader-information reply.
inline constexpr std::int32_t loaderStatusReplySize = 2;
inline constexpr std::int32_t loaderChecksumReplySize = 6;
inline constexpr std::int32_t loaderInfoReplySize = 77;

// Status byte of the two-byte replies: 0 refused or failed, 0xFF (connect only) busy, ask again;
// anything else is success.
inline constexpr std::uint8_t loaderStatusFailed = 0x00;
inline constexpr std::uint8_t loaderStatusBusy = 0xFF;

// A probe still running its application answers busy while it hands over to its loader.
inline constexpr int loaderConnectRequests = 10;
inline constexpr std::uint32_t loaderBusyPauseMs = 1000;

// What the loader reports about itself and the installed image.
struct LoaderInfo {
    std::uint16_t loaderVersionMajor = 0;
    std::uint16_t loaderVersionMinor = 0;
    std::uint32_t reserved = 0;     // carried, not interpreted
    std::uint32_t imagePresent = 0; // 1 when the probe holds an installed image
    ImageHeader installedHeader;
};

// Writes exactly `count` bytes; "write timed out" when the link takes another count.
void sendExact(HDataLink& link, const std::uint8_t* bytes, std::int32_t count);
// Reads exactly `count` bytes; any other count is reported as the link's read time-out.
void receiveExact(HDataLink& link, std::uint8_t* buffer, std::int32_t count);

// Opens the connection. Repeats while the probe answers busy, at most loaderConnectRequests
// requests loaderBusyPauseMs apart. With `waitForReply` false only the request is sent. When
// `stop` is given and answers true before a pause, raises ConnectStopped: nothing is written yet.
void loaderConnect(HDataLink& link, bool waitForReply, const std::function<bool()>& stop = {});

// A connect given up at the caller's wish, before anything was erased or written.
class ConnectStopped : public HException {
public:
    ConnectStopped() : HException("connect stopped") {}
};
void loaderDisconnect(HDataLink& link);

// Writes `length` bytes of `data` at `address`, in one request whatever the length.
void loaderWriteMemory(HDataLink& link, std::uint32_t address, std::uint32_t length,
                       const std::uint8_t* data);
void loaderEraseMemory(HDataLink& link, std::uint32_t address, std::uint32_t length);
// True when the loader's checksum of the range equals memoryChecksum of the host's `data`.
// A mismatch is the caller's to report.
bool loaderCheckMemory(HDataLink& link, std::uint32_t address, std::uint32_t length,
                       const std::uint8_t* data);
// The loader's memoryChecksum of the range, as it answers the checksum request.
std::uint32_t loaderMemoryChecksum(HDataLink& link, std::uint32_t address, std::uint32_t length);
// Needs no open connection; a probe running its application answers it too.
void loaderGetInfo(HDataLink& link, LoaderInfo& info);
