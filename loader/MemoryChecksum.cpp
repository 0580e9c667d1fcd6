#include "loader/MemoryChecksum.h"

#include "loader/MemoryChecksumPaths.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QV_CHECKSUM_PCLMUL 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr std::uint32_t polynomial = 0x04C11DB7u;
constexpr std::uint32_t initialValue = 0xFFFFFFFFu;

using Table = std::array<std::uint32_t, 256>;

// tables[k][b]: the register contribution of byte b followed by k zero bytes.
constexpr std::array<Table, 16> makeTables()
{
    std::array<Table, 16> tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x80000000u) ? (value << 1) ^ polynomial : value << 1;
        tables[0][i] = value;
    }
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (std::size_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] << 8) ^ tables[0][tables[k - 1][i] >> 24];
    return tables;
}

constexpr auto tables = makeTables();

// Register update without the initial and final inversion, so paths can hand a register on.
std::uint32_t bytewiseUpdate(std::uint32_t value, const std::uint8_t* data, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        value = tables[0][((value >> 24) ^ data[i]) & 0xFFu] ^ (value << 8);
    return value;
}

std::uint32_t bigEndian32(const std::uint8_t* data)
{
    return (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) | (std::uint32_t{data[2]} << 8)
         | std::uint32_t{data[3]};
}

// Sixteen bytes a step: sixteen independent table reads, so the loads overlap instead of
// waiting on the register one byte at a time.
std::uint32_t portableUpdate(std::uint32_t value, const std::uint8_t* data, std::size_t length)
{
    while (length >= 16) {
        const std::uint32_t high = value ^ bigEndian32(data);
        value = tables[15][high >> 24] ^ tables[14][(high >> 16) & 0xFFu] ^ tables[13][(high >> 8) & 0xFFu]
              ^ tables[12][high & 0xFFu] ^ tables[11][data[4]] ^ tables[10][data[5]] ^ tables[9][data[6]]
              ^ tables[8][data[7]] ^ tables[7][data[8]] ^ tables[6][data[9]] ^ tables[5][data[10]]
              ^ tables[4][data[11]] ^ tables[3][data[12]] ^ tables[2][data[13]] ^ tables[1][data[14]]
              ^ tables[0][data[15]];
        data += 16;
        length -= 16;
    }
    return bytewiseUpdate(value, data, length);
}

#ifdef QV_CHECKSUM_PCLMUL

// x^n mod P, the folding distances as 32-bit remainders.
constexpr std::uint64_t xPowerModP(unsigned n)
{
    std::uint32_t value = 1;
    for (unsigned i = 0; i < n; ++i)
        value = (value & 0x80000000u) ? (value << 1) ^ polynomial : value << 1;
    return value;
}

// 128-bit lane bit i holds the coefficient of x^i; a block of message bytes is byte-reversed into
// it so its first byte's top bit is x^127. Folding a lane A over d bits replaces A * x^d by
// A_high * (x^(d+64) mod P) + A_low * (x^d mod P), which stays below 96 bits.
__attribute__((target("pclmul,ssse3"))) inline __m128i fold(__m128i lane, __m128i distance, __m128i next)
{
    const __m128i high = _mm_clmulepi64_si128(lane, distance, 0x11);
    const __m128i low = _mm_clmulepi64_si128(lane, distance, 0x00);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

__attribute__((target("pclmul,ssse3"))) inline __m128i loadBlock(const std::uint8_t* data)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), reverse);
}

__attribute__((target("pclmul,ssse3"))) std::uint32_t foldingUpdate(std::uint32_t value, const std::uint8_t* data,
                                                                    std::size_t length)
{
    if (length < 64)
        return portableUpdate(value, data, length);
    const __m128i by4 = _mm_set_epi64x(static_cast<long long>(xPowerModP(512 + 64)),
                                       static_cast<long long>(xPowerModP(512)));
    const __m128i by1 = _mm_set_epi64x(static_cast<long long>(xPowerModP(128 + 64)),
                                       static_cast<long long>(xPowerModP(128)));
    // The register enters as the first 32 message bits inverted by it.
    __m128i lane0 = _mm_xor_si128(loadBlock(data), _mm_set_epi32(static_cast<int>(value), 0, 0, 0));
    __m128i lane1 = loadBlock(data + 16);
    __m128i lane2 = loadBlock(data + 32);
    __m128i lane3 = loadBlock(data + 48);
    data += 64;
    length -= 64;
    while (length >= 64) {
        lane0 = fold(lane0, by4, loadBlock(data));
        lane1 = fold(lane1, by4, loadBlock(data + 16));
        lane2 = fold(lane2, by4, loadBlock(data + 32));
        lane3 = fold(lane3, by4, loadBlock(data + 48));
        data += 64;
        length -= 64;
    }
    __m128i lane = fold(lane0, by1, lane1);
    lane = fold(lane, by1, lane2);
    lane = fold(lane, by1, lane3);
    while (length >= 16) {
        lane = fold(lane, by1, loadBlock(data));
        data += 16;
        length -= 16;
    }
    // What is left in the lane is 16 message bytes for a register that starts at zero.
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    alignas(16) std::uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(lane, reverse));
    return portableUpdate(portableUpdate(0, rest, sizeof rest), data, length);
}

bool cpuHasFolding()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    constexpr unsigned pclmulqdq = 1u << 1, ssse3 = 1u << 9;
    return (ecx & pclmulqdq) != 0 && (ecx & ssse3) != 0;
}

#endif

} // namespace

namespace checksum {

std::uint32_t bytewise(const std::uint8_t* data, std::size_t length)
{
    return ~bytewiseUpdate(initialValue, data, length);
}

std::uint32_t portable(const std::uint8_t* data, std::size_t length)
{
    return ~portableUpdate(initialValue, data, length);
}

bool foldingAvailable()
{
#ifdef QV_CHECKSUM_PCLMUL
    static const bool available = cpuHasFolding();
    return available;
#else
    return false;
#endif
}

std::uint32_t folding(const std::uint8_t* data, std::size_t length)
{
#ifdef QV_CHECKSUM_PCLMUL
    return ~foldingUpdate(initialValue, data, length);
#else
    return portable(data, length);
#endif
}

} // namespace checksum

std::uint32_t memoryChecksum(const std::uint8_t* data, std::size_t length)
{
    return checksum::foldingAvailable() ? checksum::folding(data, length) : checksum::portable(data, length);
}
