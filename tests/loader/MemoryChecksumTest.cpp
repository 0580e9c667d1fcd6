#include "loader/MemoryChecksum.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {
std::uint32_t checksumOf(std::string_view text)
{
    return memoryChecksum(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Bit by bit, straight from the polynomial: an independent reference for the table.
std::uint32_t bitwiseCrc(const std::vector<std::uint8_t>& data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : data) {
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return ~crc;
}
} // namespace

TEST(MemoryChecksum, PublishedCheckValueAndEmptyRange)
{
    EXPECT_EQ(checksumOf("123456789"), 0xFC891918u);
    EXPECT_EQ(checksumOf(""), 0u);
}

TEST(MemoryChecksum, MatchesBitwiseReferenceOverEveryByteValue)
{
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 4096; ++i)
        data.push_back(static_cast<std::uint8_t>((i * 131) ^ (i >> 3)));
    EXPECT_EQ(memoryChecksum(data.data(), data.size()), bitwiseCrc(data));
}
