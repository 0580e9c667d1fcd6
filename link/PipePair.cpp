#include "link/PipePair.h"

#include "link/HException.h"
#include "platform/Platform.h"

#include <algorithm>

namespace {

[[noreturn]] void raiseOpenFailure(platform::OpenFailure failure)
{
    throw HException(failure == platform::OpenFailure::Busy ? "device already in use" : "cannot open device driver");
}

std::uint32_t waitBound(std::int32_t timeoutMs) { return timeoutMs > 0 ? static_cast<std::uint32_t>(timeoutMs) : 0u; }

// Waits whatever the outcome, then takes the result; a transfer given up on is cancelled before
// the caller's buffer goes back. A count above the length asked would be a driver fault, and as a
// signed count it could even read as a failure: the result never exceeds the length.
std::int32_t finishPacket(platform::PipeRequest& request, std::int32_t length, std::int32_t timeoutMs)
{
    request.wait(waitBound(timeoutMs));
    std::optional<std::uint32_t> moved = request.result();
    if (!moved) {
        request.cancel();
        return -1;
    }
    return static_cast<std::int32_t>(std::min(*moved, static_cast<std::uint32_t>(length)));
}

} // namespace

platform::PipeOpenResult openPipeFile(const std::string& devicePath, const std::string& pipeName)
{
    std::string name = devicePath + "\\" + pipeName;
    if (name.size() > maxPipeFileName)
        return {nullptr, platform::OpenFailure::Other};
    return platform::pipeFiles().open(name);
}

std::unique_ptr<PipePair> openPipePair(const std::string& devicePath)
{
    auto pipes = std::make_unique<PipePair>();

    platform::PipeOpenResult in = openPipeFile(devicePath, "PIPE00");
    if (!in.file)
        raiseOpenFailure(in.failure);
    pipes->inPipe = std::move(in.file);

    platform::PipeOpenResult out = openPipeFile(devicePath, "PIPE01");
    if (!out.file)
        raiseOpenFailure(out.failure);
    pipes->outPipe = std::move(out.file);

    pipes->inRequest = pipes->inPipe->createRequest();
    if (!pipes->inRequest)
        throw HException("cannot create in overlapped event");
    pipes->outRequest = pipes->outPipe->createRequest();
    if (!pipes->outRequest)
        throw HException("cannot create out overlapped event");
    return pipes;
}

std::int32_t pipeReadPacket(PipePair& pipes, std::uint8_t* buffer, std::int32_t length, std::int32_t timeoutMs)
{
    if (length < 0 || !pipes.inRequest->submitRead(buffer, static_cast<std::uint32_t>(length)))
        return -1;
    return finishPacket(*pipes.inRequest, length, timeoutMs);
}

std::int32_t pipeWritePacket(PipePair& pipes, const std::uint8_t* buffer, std::int32_t length, std::int32_t timeoutMs)
{
    if (length < 0 || !pipes.outRequest->submitWrite(buffer, static_cast<std::uint32_t>(length)))
        return -1;
    return finishPacket(*pipes.outRequest, length, timeoutMs);
}
