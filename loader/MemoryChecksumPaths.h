#pragma once

#include <cstddef>
#include <cstdint>

// The ways memoryChecksum can be computed. memoryChecksum picks the fastest the CPU offers; the
// others stay reachable so tests, the fuzz target and the benchmark can hold each one against the
// bytewise reference.
namespace checksum {

// One table step per byte: the reference every other path must equal.
std::uint32_t bytewise(const std::uint8_t* data, std::size_t length);

// Sixteen bytes per step through sixteen tables; portable, the fallback on every CPU.
std::uint32_t portable(const std::uint8_t* data, std::size_t length);

// True when this build has a carry-less-multiply path and the CPU it runs on can execute it.
bool foldingAvailable();

// Folds 64 bytes per step with carry-less multiplication. Call only when foldingAvailable().
std::uint32_t folding(const std::uint8_t* data, std::size_t length);

} // namespace checksum
