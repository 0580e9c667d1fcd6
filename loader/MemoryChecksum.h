#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32/BZIP2 (polynomial 0x04C11DB7, MSB first, init and final XOR 0xFFFFFFFF). The loader
// computes the same over a memory range; image headers store it for their payload.
std::uint32_t memoryChecksum(const std::uint8_t* data, std::size_t length);
