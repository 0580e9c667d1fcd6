// The FTDI bridge's buffered read over whatever the transport brings: packets of any length,
// status-only packets, failed raw reads, purges between reads.

#include "FuzzInput.h"

#include "link/Ftd2xxDataLink.h"
#include "platform/Platform.h"

#include <chrono>
#include <deque>

using fuzzing::require;
using namespace std::chrono_literals;

namespace {

platform::VirtualClock& fuzzClock()
{
    static platform::VirtualClock clock;
    static platform::ScopedServices services{platform::Services{.clock = &clock}};
    return clock;
}

// A bridge whose raw reads serve the fuzzer's bytes. It works out on its own which payload
// the reader must see: the packets' bytes without the first two of every 64.
class FuzzedBridge final : public Ftd2xxDataLink {
public:
    FuzzedBridge(fuzzing::FuzzInput& input, platform::VirtualClock& clock)
        : Ftd2xxDataLink(-1), input_(input), clock_(clock)
    {
        // A few idle raw reads before a read gives up.
        setTimeout(5);
    }

    std::int32_t write(const std::uint8_t*, std::int32_t length) override { return length; }
    bool vendorRequest(std::int32_t, std::int32_t, std::int32_t) override { return true; }

    std::int32_t readPacket(std::uint8_t* buffer, std::int32_t length) override
    {
        require(length == rxBufferSize, "raw reads ask for the whole work area");
        require(bufferedCount() == 0, "a raw read only once the buffer is empty");
        // Every raw read costs the bridge's latency; a dry input ends the stream.
        clock_.advance(1ms);
        if (input_.empty())
            return -1;
        const std::uint16_t choice = input_.word16();
        if (choice == 0xFFFF)
            return -1;
        std::vector<std::uint8_t> raw = input_.bytes(choice % (static_cast<std::size_t>(length) + 1));
        std::copy(raw.begin(), raw.end(), buffer);
        for (std::size_t at = 0; at < raw.size(); at += 64)
            for (std::size_t i = at + 2; i < std::min(at + 64, raw.size()); ++i)
                expected_.push_back(raw[i]);
        return static_cast<std::int32_t>(raw.size());
    }

    // Payload that came in and has not been delivered.
    std::deque<std::uint8_t>& expected() { return expected_; }

private:
    fuzzing::FuzzInput& input_;
    platform::VirtualClock& clock_;
    std::deque<std::uint8_t> expected_;
};

void checkStrip(fuzzing::FuzzInput& input)
{
    const std::int32_t packetSize = 1 + input.byte() % 128;
    std::vector<std::uint8_t> raw = input.bytes(input.word16() % 1024);
    std::vector<std::uint8_t> out(raw.size() + 1, 0xA5);
    const std::int32_t got = stripStatusBytes(raw.data(), static_cast<std::int32_t>(raw.size()), packetSize, out.data());
    std::vector<std::uint8_t> expected;
    for (std::size_t at = 0; at < raw.size(); at += static_cast<std::size_t>(packetSize))
        for (std::size_t i = at + 2; i < std::min(at + static_cast<std::size_t>(packetSize), raw.size()); ++i)
            expected.push_back(raw[i]);
    require(got == static_cast<std::int32_t>(expected.size()), "payload count: packets less their status bytes");
    require(std::equal(expected.begin(), expected.end(), out.begin()), "payload bytes in order");
    require(out[expected.size()] == 0xA5, "nothing written past the payload");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::VirtualClock& clock = fuzzClock();
    fuzzing::FuzzInput input(data, size);
    if (input.byte() == 0x5A) {
        checkStrip(input);
        return 0;
    }

    FuzzedBridge bridge(input, clock);
    while (!input.empty()) {
        const std::uint8_t operation = input.byte();
        if (operation % 8 == 0) {
            bridge.purge();
            require(bridge.bufferedCount() == 0, "a purge drops the buffered payload");
            bridge.expected().clear();
            continue;
        }
        const std::int32_t length = operation % 2 == 0 ? operation : operation * 16;
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
        const std::int32_t got = bridge.read(buffer.data(), length);
        std::deque<std::uint8_t>& expected = bridge.expected();
        if (got < 0) {
            // Bytes moved before the failure went to the caller all the same.
            require(got == -1, "a failed raw read reads as -1");
            require(expected.size() <= buffer.size(), "no more moved than asked");
            require(std::equal(expected.begin(), expected.end(), buffer.begin()), "moved bytes are the payload");
            expected.clear();
            continue;
        }
        require(got <= length, "never more than asked");
        require(got == length || expected.size() == static_cast<std::size_t>(got), "short only when the payload ran out");
        require(std::equal(buffer.begin(), buffer.begin() + got, expected.begin()), "the payload in order");
        expected.erase(expected.begin(), expected.begin() + got);
        require(static_cast<std::size_t>(bridge.bufferedCount()) == expected.size(), "the rest stays buffered");
    }
    return 0;
}
