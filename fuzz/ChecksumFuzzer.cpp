// Every checksum path against the bytewise reference, on any bytes at any start alignment.

#include "FuzzInput.h"

#include "loader/MemoryChecksum.h"
#include "loader/MemoryChecksumPaths.h"

#include <cstring>
#include <vector>

using fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::FuzzInput input(data, size);
    const std::size_t offset = input.byte() % 64;
    const std::vector<std::uint8_t> bytes = input.rest();
    // A fresh buffer so the offset, not the fuzzer's own allocation, decides the alignment.
    std::vector<std::uint8_t> shifted(offset + bytes.size());
    if (!bytes.empty())
        std::memcpy(shifted.data() + offset, bytes.data(), bytes.size());
    const std::uint8_t* start = shifted.data() + offset;

    const std::uint32_t reference = checksum::bytewise(start, bytes.size());
    require(checksum::portable(start, bytes.size()) == reference, "the portable path equals the bytewise reference");
    if (checksum::foldingAvailable())
        require(checksum::folding(start, bytes.size()) == reference, "folding equals the bytewise reference");
    require(memoryChecksum(start, bytes.size()) == reference, "memoryChecksum equals the bytewise reference");
    return 0;
}
