#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Stand-in application firmware for a probe: a Cortex-M exception vector table whose handlers
// point into the payload as it runs at `runAddress`, a few Thumb instructions for them, and
// deterministic filler after that.
struct PayloadLayout {
    std::uint32_t length = 0;          // bytes
    std::uint32_t runAddress = 0;      // where the first payload byte lands in the probe
    std::uint32_t initialStack = 0;    // initial main stack pointer, in the probe's RAM
    std::uint32_t interruptCount = 0;  // external interrupt vectors after the 16 system ones
    std::uint32_t seed = 1;            // for the filler; never 0
};

// Raises std::invalid_argument when the table and handlers do not fit in `length` with 64 bytes
// to spare, or the seed is 0.
std::vector<std::uint8_t> generatePayload(const PayloadLayout& layout);

// Rewrites the four bytes at `offset` so that the CRC-32/BZIP2 of the whole of `data` becomes
// `checksum`. `offset` + 4 must not exceed the size.
void forceChecksum(std::vector<std::uint8_t>& data, std::size_t offset, std::uint32_t checksum);
