#pragma once

#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::array<std::uint8_t, 4> wrongKey{0x51, 0x56, 0x4C, 0x45};

Bytes request(std::uint8_t tag, const std::array<std::uint8_t, 4>& key = loaderMagic);
Bytes memoryRequest(std::uint8_t tag, std::uint32_t address, std::uint32_t length);
std::uint32_t wordAt(const Bytes& bytes, std::size_t at);
std::uint16_t halfwordAt(const Bytes& bytes, std::size_t at);

// Both pipes of a device, opened through the seam, with one request each.
struct Pipes {
    std::unique_ptr<platform::PipeFile> in;
    std::unique_ptr<platform::PipeFile> out;
    std::unique_ptr<platform::PipeRequest> inRequest;
    std::unique_ptr<platform::PipeRequest> outRequest;

    // One write of all `bytes`; true when it completed whole within the time-out.
    bool send(const Bytes& bytes, std::uint32_t timeoutMs = 1000);
    // One read of up to `length` bytes; none when it did not complete in time (then cancelled)
    // or failed.
    std::optional<Bytes> receive(std::uint32_t length, std::uint32_t timeoutMs = 1000);
    // send, then one read of `replyLength`.
    std::optional<Bytes> exchange(const Bytes& bytes, std::uint32_t replyLength, std::uint32_t timeoutMs = 1000);
};

// Fails the test when a pipe does not open or a request cannot be made.
Pipes openPipes(const std::string& devicePath);

// A world on virtual time serving the seam for the test, which must give every handle back.
class WorldTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(world.openHandles(), 0u);
        EXPECT_EQ(world.outstandingRequests(), 0u);
    }
    platform::VirtualClock& clock() { return *world.virtualClock(); }
    std::chrono::milliseconds elapsed() { return std::chrono::duration_cast<std::chrono::milliseconds>(world.now()); }

    sim::VirtualWorld world;
    platform::ScopedServices services{world.services()};
};

} // namespace simtest
