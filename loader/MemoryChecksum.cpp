#include "loader/MemoryChecksum.h"

#include "loader/MemoryChecksumPaths.h"
#include "platform/ByteOrder.h"
#include "platform/CpuFeatures.h"

#include <array>

#if defined(__x86_64__) && defined(__GNUC__)
#define QV_CHECKSUM_PCLMUL 1
#include <immintrin.h>
#elif defined(__aarch64__) && defined(__GNUC__)
#define QV_CHECKSUM_PMULL 1
#include <arm_neon.h>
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

// Sixteen bytes a step: sixteen independent table reads, so the loads overlap instead of
// waiting on the register one byte at a time.
std::uint32_t portableUpdate(std::uint32_t value, const std::uint8_t* data, std::size_t length)
{
    while (length >= 16) {
        const std::uint32_t high = value ^ loadBe32({data, 4});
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

#if defined(QV_CHECKSUM_PCLMUL) || defined(QV_CHECKSUM_PMULL)

// x^n mod P, the folding distances as 32-bit remainders.
constexpr std::uint64_t xPowerModP(unsigned n)
{
    std::uint32_t value = 1;
    for (unsigned i = 0; i < n; ++i)
        value = (value & 0x80000000u) ? (value << 1) ^ polynomial : value << 1;
    return value;
}

// A 128-bit lane: bit i holds the coefficient of x^i. A block of 16 message bytes is loaded
// byte-reversed, so its first byte's top bit is x^127. Folding a lane A over d bits replaces
// A * x^d by A_high * (x^(d+64) mod P) + A_low * (x^d mod P), which stays below 96 bits.
#ifdef QV_CHECKSUM_PCLMUL
#define QV_FOLD_TARGET __attribute__((target("pclmul,ssse3")))
struct Lane {
    __m128i bits;

    QV_FOLD_TARGET static __m128i reversal() { return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    QV_FOLD_TARGET static Lane load(const std::uint8_t* data)
    {
        return {_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), reversal())};
    }
    template <unsigned bits>
    QV_FOLD_TARGET static Lane distance()
    {
        constexpr std::uint64_t high = xPowerModP(bits + 64), low = xPowerModP(bits);
        return {_mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low))};
    }
    // The register enters as the first 32 message bits, inverted by it.
    QV_FOLD_TARGET void enter(std::uint32_t value) { bits = _mm_xor_si128(bits, _mm_set_epi32(static_cast<int>(value), 0, 0, 0)); }
    QV_FOLD_TARGET Lane fold(Lane distance, Lane next) const
    {
        const __m128i high = _mm_clmulepi64_si128(bits, distance.bits, 0x11);
        const __m128i low = _mm_clmulepi64_si128(bits, distance.bits, 0x00);
        return {_mm_xor_si128(_mm_xor_si128(high, low), next.bits)};
    }
    QV_FOLD_TARGET void store(std::uint8_t* bytes) const
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_shuffle_epi8(bits, reversal()));
    }
};
#else
#if defined(__clang__)
#define QV_FOLD_TARGET __attribute__((target("aes")))
#else
#define QV_FOLD_TARGET __attribute__((target("+crypto")))
#endif
struct Lane {
    uint64x2_t bits;

    // Byte-reversed across all 16 bytes: reverse each half, then swap the halves.
    QV_FOLD_TARGET static uint64x2_t reversed(uint8x16_t bytes)
    {
        const uint64x2_t halves = vreinterpretq_u64_u8(vrev64q_u8(bytes));
        return vextq_u64(halves, halves, 1);
    }
    QV_FOLD_TARGET static Lane load(const std::uint8_t* data) { return {reversed(vld1q_u8(data))}; }
    template <unsigned bits>
    QV_FOLD_TARGET static Lane distance()
    {
        constexpr std::uint64_t high = xPowerModP(bits + 64), low = xPowerModP(bits);
        return {vcombine_u64(vcreate_u64(low), vcreate_u64(high))};
    }
    QV_FOLD_TARGET void enter(std::uint32_t value)
    {
        bits = veorq_u64(bits, vcombine_u64(vcreate_u64(0), vcreate_u64(std::uint64_t{value} << 32)));
    }
    QV_FOLD_TARGET Lane fold(Lane distance, Lane next) const
    {
        const uint64x2_t high = vreinterpretq_u64_p128(vmull_p64(vgetq_lane_u64(bits, 1), vgetq_lane_u64(distance.bits, 1)));
        const uint64x2_t low = vreinterpretq_u64_p128(vmull_p64(vgetq_lane_u64(bits, 0), vgetq_lane_u64(distance.bits, 0)));
        return {veorq_u64(veorq_u64(high, low), next.bits)};
    }
    QV_FOLD_TARGET void store(std::uint8_t* bytes) const
    {
        const uint64x2_t swapped = vextq_u64(bits, bits, 1);
        vst1q_u8(bytes, vrev64q_u8(vreinterpretq_u8_u64(swapped)));
    }
};
#endif

QV_FOLD_TARGET std::uint32_t foldingUpdate(std::uint32_t value, const std::uint8_t* data, std::size_t length)
{
    if (length < 64)
        return portableUpdate(value, data, length);
    // Four lanes 64 bytes apart keep four multiplications in flight.
    const Lane by4 = Lane::distance<512>();
    const Lane by1 = Lane::distance<128>();
    Lane lanes[4] = {Lane::load(data), Lane::load(data + 16), Lane::load(data + 32), Lane::load(data + 48)};
    lanes[0].enter(value);
    data += 64;
    length -= 64;
    while (length >= 64) {
        for (int i = 0; i < 4; ++i)
            lanes[i] = lanes[i].fold(by4, Lane::load(data + 16 * i));
        data += 64;
        length -= 64;
    }
    Lane lane = lanes[0].fold(by1, lanes[1]).fold(by1, lanes[2]).fold(by1, lanes[3]);
    while (length >= 16) {
        lane = lane.fold(by1, Lane::load(data));
        data += 16;
        length -= 16;
    }
    // What is left in the lane is 16 message bytes for a register that starts at zero.
    std::uint8_t rest[16];
    lane.store(rest);
    return portableUpdate(portableUpdate(0, rest, sizeof rest), data, length);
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
#if defined(QV_CHECKSUM_PCLMUL) || defined(QV_CHECKSUM_PMULL)
    static const bool available = platform::cpuHasCarrylessMultiply();
    return available;
#else
    return false;
#endif
}

std::uint32_t folding(const std::uint8_t* data, std::size_t length)
{
#if defined(QV_CHECKSUM_PCLMUL) || defined(QV_CHECKSUM_PMULL)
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
