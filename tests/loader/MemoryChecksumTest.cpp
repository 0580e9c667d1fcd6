#include "loader/MemoryChecksum.h"
#include "loader/MemoryChecksumPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {
std::uint32_t checksumOf(std::string_view text)
{
    return memoryChecksum(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Bit by bit, straight from the polynomial: an independent reference for the table.
std::uint32_t bitwiseCrc(const std::uint8_t* data, std::size_t length)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= static_cast<std::uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return ~crc;
}

struct ChecksumPath {
    const char* name;
    std::uint32_t (*compute)(const std::uint8_t*, std::size_t);
};

std::vector<ChecksumPath> pathsOnThisCpu()
{
    std::vector<ChecksumPath> paths{{"memoryChecksum", memoryChecksum},
                                    {"bytewise", checksum::bytewise},
                                    {"portable", checksum::portable}};
    if (checksum::foldingAvailable())
        paths.push_back({"folding", checksum::folding});
    return paths;
}
} // namespace

TEST(MemoryChecksum, PublishedCheckValueAndEmptyRange)
{
    for (const ChecksumPath& path : pathsOnThisCpu()) {
        SCOPED_TRACE(path.name);
        EXPECT_EQ(path.compute(reinterpret_cast<const std::uint8_t*>("123456789"), 9), 0xFC891918u);
        EXPECT_EQ(path.compute(nullptr, 0), 0u);
    }
    EXPECT_EQ(checksumOf("123456789"), 0xFC891918u);
}

// Every path against the bitwise reference, on lengths around each path's block sizes (16, 64)
// and every start offset within a 64-byte line, over data that uses every byte value.
TEST(MemoryChecksum, EveryPathMatchesTheReferenceOnEveryLengthAndAlignment)
{
    std::vector<std::uint8_t> buffer(70000 + 64);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 3) ^ (i >> 11));
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    for (std::size_t n : {511u, 512u, 513u, 4095u, 8191u, 8192u, 8193u, 65599u, 70000u})
        lengths.push_back(n);
    for (const ChecksumPath& path : pathsOnThisCpu())
        for (std::size_t offset = 0; offset < 64; offset += (offset < 17 ? 1 : 13))
            for (std::size_t length : lengths) {
                const std::uint8_t* data = buffer.data() + offset;
                ASSERT_EQ(path.compute(data, length), bitwiseCrc(data, length))
                    << path.name << " length " << length << " offset " << offset;
            }
}

TEST(MemoryChecksum, ErasedAndZeroedMemory)
{
    // Long runs of one value are what a probe's memory mostly holds.
    for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        const std::vector<std::uint8_t> range(8192, fill);
        for (const ChecksumPath& path : pathsOnThisCpu())
            EXPECT_EQ(path.compute(range.data(), range.size()), bitwiseCrc(range.data(), range.size()))
                << path.name << " fill " << int(fill);
    }
}

// A run on a known CPU can say whether the folding path must be there, so a broken feature check
// that silently falls back is seen (the cross-built ARM run sets it).
TEST(MemoryChecksum, FoldingPathIsChosenWhereTheRunSaysTheCpuHasIt)
{
    const char* expected = std::getenv("QV_EXPECT_FOLDING");
    if (expected == nullptr)
        GTEST_SKIP() << "QV_EXPECT_FOLDING not set; folding available: " << checksum::foldingAvailable();
    EXPECT_EQ(checksum::foldingAvailable(), std::string(expected) == "1");
}
