#pragma once

#include "platform/TransferStatus.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// One asynchronous request block of a pipe file, with the completion event it owns. A link keeps
// one per direction and reuses it for every transfer of that direction.
//
// Contract:
// - submitRead/submitWrite start one transfer; false means it was not left pending (not started).
//   The system works only on memory of the request block: a write's bytes are copied in at
//   submission, a read's bytes are copied out into the caller's buffer by result(). So the
//   caller's buffer is touched only inside these calls, and a transfer given up on can never
//   write into it later, whatever the system does.
// - wait() blocks at most timeoutMs for the completion event.
// - result() never waits: the count moved (never more than the length submitted), or none when
//   the transfer failed, is not complete, or was cancelled.
// - cancel() stops an outstanding transfer, waiting a bounded time for the system to let go of
//   the block. Every path that gives up on a transfer calls it; once it returns the caller's
//   buffer is free, even when the system still holds the block. A block still held refuses new
//   submissions until the system lets go of it. With nothing outstanding it does nothing.
// - Destroying a request with a transfer outstanding cancels it first; a block the system still
//   holds then is left to the system (leaked), never freed under it.
class PipeRequest {
public:
    enum class WaitOutcome { Signalled, TimedOut, Failed };

    virtual ~PipeRequest() = default;

    virtual bool submitRead(std::uint8_t* buffer, std::uint32_t length) = 0;
    virtual bool submitWrite(const std::uint8_t* buffer, std::uint32_t length) = 0;
    virtual WaitOutcome wait(std::uint32_t timeoutMs) = 0;
    virtual std::optional<std::uint32_t> result() = 0;
    virtual void cancel() = 0;
    // How the last transfer submitted ended, as far as the backend knows: Pending while it is
    // outstanding; Failed by default for a backend that cannot tell more.
    virtual TransferStatus status() const { return TransferStatus::Failed; }
};

// An open pipe file of the probe maker's driver ("PIPE00" reads, "PIPE01" writes). Closed when
// destroyed; its requests must be destroyed before it.
class PipeFile {
public:
    virtual ~PipeFile() = default;

    // A new request block with its own auto-reset event; none when the event cannot be created.
    virtual std::unique_ptr<PipeRequest> createRequest() = 0;
    // A driver control request with `inputLength` input bytes and no output, waited for to its
    // end. True when the driver accepted it.
    virtual bool control(std::uint32_t code, const std::uint8_t* input, std::uint32_t inputLength) = 0;
};

// Driver control requests the links send.
inline constexpr std::uint32_t controlVendorRequest = 0x220010;
inline constexpr std::uint32_t controlResetOnPipe = 0x22000C;

enum class OpenFailure {
    None,
    Busy,  // the driver refused: the pipe is open elsewhere
    Other, // anything else: no such file, no access, device gone
};

// A pipe-file name taken apart: the device path and which of the driver's two pipes.
struct PipeFileName {
    std::string devicePath;
    bool in = true; // "PIPE00" (probe to host); false for "PIPE01"
};

// Splits "<device path>\PIPE00" or "<device path>\PIPE01" at its last backslash; none for any
// other name or an empty device path. For the backends that serve the pipes themselves.
inline std::optional<PipeFileName> splitPipeFileName(const std::string& name)
{
    const std::size_t cut = name.rfind('\\');
    if (cut == std::string::npos || cut == 0)
        return std::nullopt;
    const std::string pipe = name.substr(cut + 1);
    if (pipe != "PIPE00" && pipe != "PIPE01")
        return std::nullopt;
    return PipeFileName{name.substr(0, cut), pipe == "PIPE00"};
}

struct PipeOpenResult {
    std::unique_ptr<PipeFile> file; // set exactly when failure is None
    OpenFailure failure = OpenFailure::Other;
};

// Opens the driver's pipe files.
class PipeFiles {
public:
    virtual ~PipeFiles() = default;

    // Opens `name`, the device path, a backslash and the pipe name, for reading and writing with
    // asynchronous transfers, shared for reading and writing, existing files only.
    virtual PipeOpenResult open(const std::string& name) = 0;
};

} // namespace platform
