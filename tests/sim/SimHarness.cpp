/*
 * Builds loader requests, reads little-endian numbers out of replies and moves bytes through a
 * pair of pipes. A transfer that gives no result is cancelled before its helper returns, so the
 * buffer is not left in use.
 */
#include "SimHarness.h"

namespace simtest {

Bytes request(std::uint8_t tag, const std::array<std::uint8_t, 4>& key)
{
    Bytes bytes{tag};
    bytes.insert(bytes.end(), key.begin(), key.end());
    return bytes;
}

Bytes memoryRequest(std::uint8_t tag, std::uint32_t address, std::uint32_t length)
{
    // Tag, key, address and length make 13 bytes. Words go low byte first: 0x08004000 becomes 00
    // 40 00 08.
    Bytes bytes = request(tag);
    for (std::uint32_t word : {address, length})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    return bytes;
}

std::uint32_t wordAt(const Bytes& bytes, std::size_t at)
{
    // at() throws on a reply that is too short. The casts come before the shifts to keep the top
    // byte out of a sign bit.
    return static_cast<std::uint32_t>(bytes.at(at)) | static_cast<std::uint32_t>(bytes.at(at + 1)) << 8
        | static_cast<std::uint32_t>(bytes.at(at + 2)) << 16 | static_cast<std::uint32_t>(bytes.at(at + 3)) << 24;
}

std::uint16_t halfwordAt(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

bool Pipes::send(const Bytes& bytes, std::uint32_t timeoutMs)
{
    if (!outRequest->submitWrite(bytes.data(), static_cast<std::uint32_t>(bytes.size())))
        return false;
    outRequest->wait(timeoutMs);
    std::optional<std::uint32_t> moved = outRequest->result();
    if (!moved)
        outRequest->cancel();
    // An empty result equals no size, so a missing result and a short write both give false.
    return moved == bytes.size();
}

std::optional<Bytes> Pipes::receive(std::uint32_t length, std::uint32_t timeoutMs)
{
    Bytes buffer(length);
    if (!inRequest->submitRead(buffer.data(), length))
        return std::nullopt;
    inRequest->wait(timeoutMs);
    std::optional<std::uint32_t> moved = inRequest->result();
    if (!moved) {
        inRequest->cancel();
        return std::nullopt;
    }
    // A short read is a success: the buffer shrinks to what came.
    buffer.resize(*moved);
    return buffer;
}

std::optional<Bytes> Pipes::exchange(const Bytes& bytes, std::uint32_t replyLength, std::uint32_t timeoutMs)
{
    // Each half gets the full time-out, so an exchange may wait twice that long.
    if (!send(bytes, timeoutMs))
        return std::nullopt;
    return receive(replyLength, timeoutMs);
}

Pipes openPipes(const std::string& devicePath)
{
    Pipes pipes;
    platform::PipeOpenResult in = platform::pipeFiles().open(devicePath + "\\PIPE00");
    platform::PipeOpenResult out = platform::pipeFiles().open(devicePath + "\\PIPE01");
    EXPECT_TRUE(in.file && out.file) << "pipes of " << devicePath << " did not open";
    // EXPECT_TRUE does not stop the function, so this keeps a null file from being used below.
    if (!in.file || !out.file)
        return {};
    pipes.in = std::move(in.file);
    pipes.out = std::move(out.file);
    pipes.inRequest = pipes.in->createRequest();
    pipes.outRequest = pipes.out->createRequest();
    EXPECT_TRUE(pipes.inRequest && pipes.outRequest);
    return pipes;
}

} // namespace simtest
