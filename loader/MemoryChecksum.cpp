#include "loader/MemoryChecksum.h"

#include <array>

namespace {

constexpr std::uint32_t polynomial = 0x04C11DB7u;

constexpr std::array<std::uint32_t, 256> makeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x80000000u) ? (value << 1) ^ polynomial : value << 1;
        table[i] = value;
    }
    return table;
}

constexpr auto table = makeTable();

} // namespace

std::uint32_t memoryChecksum(const std::uint8_t* data, std::size_t length)
{
    std::uint32_t value = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i)
        value = table[((value >> 24) ^ data[i]) & 0xFFu] ^ (value << 8);
    return ~value;
}
