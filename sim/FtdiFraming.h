#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace sim {

class VirtualProbe;

// The FTDI bridge sends the host 64-byte packets, each two status bytes and up to 62 payload
// bytes; while it has nothing to send it still sends a status-only packet every latency period.
inline constexpr std::uint32_t ftdiPacketSize = 64;
inline constexpr std::uint32_t ftdiStatusSize = 2;
inline constexpr std::uint32_t ftdiPayloadPerPacket = ftdiPacketSize - ftdiStatusSize;
inline constexpr std::array<std::uint8_t, 2> ftdiStatusBytes{0x31, 0x60};
inline constexpr std::uint32_t ftdiDefaultLatencyMs = 16;

// The chip's vendor requests that the bridge acts on.
inline constexpr std::uint32_t ftdiRequestReset = 0; // value 0 reset, 1 purge RX, 2 purge TX
inline constexpr std::uint32_t ftdiPurgeRx = 1;      // drop what waits to go to the host
inline constexpr std::uint32_t ftdiPurgeTx = 2;      // drop what came from the host, unprocessed
inline constexpr std::uint32_t ftdiRequestSetLatencyTimer = 9;
inline constexpr std::uint32_t ftdiRequestSetBitMode = 11;

// The latency a set-latency-timer request leaves: the chip's timer counts 1 to 255 ms from the
// value's low byte; 0 would let an idle read complete in no time.
constexpr std::uint32_t ftdiLatencyFromRequest(std::uint32_t value)
{
    return std::clamp<std::uint32_t>(value & 0xFFu, 1, 255);
}

// What the bridge's vendor requests set.
struct FtdiSettings {
    std::uint32_t latencyMs = ftdiDefaultLatencyMs;
    std::uint16_t bitMode = 0;
};

// Carries out one of the bridge's vendor requests: a reset or purge drops what waits in `toHost`
// and what `probe` (when there is one) holds of the host's input unprocessed. False for a request
// the bridge does not act on.
bool applyFtdiVendorRequest(std::uint32_t request, std::uint32_t value, FtdiSettings& settings,
                            std::deque<std::uint8_t>& toHost, VirtualProbe* probe);

// Takes as much of `payload` as fits into packets of at most `room` bytes in all, and returns
// those packets; when no payload fits (or there is none), one status-only packet cut to `room`.
std::vector<std::uint8_t> frameForHost(std::deque<std::uint8_t>& payload, std::uint32_t room);
// The size of the packets frameForHost would return.
std::uint32_t framedSize(std::size_t payload, std::uint32_t room);

// The input of the driver's vendor-request control: four little-endian 32-bit words.
struct VendorRequestBlock {
    std::uint32_t reserved = 0;
    std::uint32_t request = 0;
    std::uint32_t value = 0;
    std::uint32_t index = 0;
};

// None unless the input is exactly 16 bytes.
std::optional<VendorRequestBlock> decodeVendorRequestBlock(const std::uint8_t* input, std::uint32_t length);

} // namespace sim
