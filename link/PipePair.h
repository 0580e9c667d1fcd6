#pragma once

#include "platform/PipeFiles.h"

#include <cstdint>
#include <memory>
#include <string>

// The two pipe files of the probe maker's driver with one request block per direction.
// Members are released in reverse order: the requests before the pipes they belong to.
struct PipePair {
    std::unique_ptr<platform::PipeFile> inPipe;        // "PIPE00": probe to host
    std::unique_ptr<platform::PipeFile> outPipe;       // "PIPE01": host to probe
    std::unique_ptr<platform::PipeRequest> inRequest;  // every read on inPipe
    std::unique_ptr<platform::PipeRequest> outRequest; // every write on outPipe
};

// Longest pipe-file name the driver interface takes (device path, backslash, pipe name).
inline constexpr std::size_t maxPipeFileName = 255;

// Opens "<devicePath>\<pipeName>". A name over maxPipeFileName characters is refused as an
// ordinary open failure.
platform::PipeOpenResult openPipeFile(const std::string& devicePath, const std::string& pipeName);

// Opens both pipes and creates both request blocks, raising the driver link's messages
// ("device already in use", "cannot open device driver", "cannot create in overlapped event",
// "cannot create out overlapped event"). On failure nothing stays open.
std::unique_ptr<PipePair> openPipePair(const std::string& devicePath);

// One read (or write) of exactly `length` bytes, waited for at most `timeoutMs`; no split, no
// exception. The count moved (at most `length`), or -1 when the length is negative or the
// transfer was not started, failed or did not complete.
std::int32_t pipeReadPacket(PipePair& pipes, std::uint8_t* buffer, std::int32_t length, std::int32_t timeoutMs);
std::int32_t pipeWritePacket(PipePair& pipes, const std::uint8_t* buffer, std::int32_t length, std::int32_t timeoutMs);
