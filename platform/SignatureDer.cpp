#include "platform/SignatureCheck.h"

#include <algorithm>

namespace platform {
namespace {

// One positive INTEGER of at most 32 significant bytes at `at`, minimal as DER wants it, into
// the 32 bytes at `out`; moves `at` past it.
bool takeInteger(std::span<const std::uint8_t> der, std::size_t& at, std::uint8_t* out)
{
    if (der.size() - at < 2 || der[at] != 0x02)
        return false;
    std::size_t length = der[at + 1];
    at += 2;
    if (length == 0 || length > 33 || der.size() - at < length)
        return false;
    std::span<const std::uint8_t> value = der.subspan(at, length);
    at += length;
    if (value[0] & 0x80)
        return false; // negative
    if (value[0] == 0) {
        if (value.size() == 1 || !(value[1] & 0x80))
            return false; // zero, or a leading zero that is not needed
        value = value.subspan(1);
    }
    if (value.size() > 32)
        return false;
    std::fill(out, out + 32, 0);
    std::copy(value.begin(), value.end(), out + (32 - value.size()));
    return true;
}

} // namespace

std::optional<std::array<std::uint8_t, 64>> ecdsaRawSignature(std::span<const std::uint8_t> der)
{
    // Both numbers are under 2^256, so the sequence is under 128 bytes: a one-byte length.
    if (der.size() < 8 || der[0] != 0x30 || der[1] != der.size() - 2)
        return std::nullopt;
    std::array<std::uint8_t, 64> raw{};
    std::size_t at = 2;
    if (!takeInteger(der, at, raw.data()) || !takeInteger(der, at, raw.data() + 32) || at != der.size())
        return std::nullopt;
    return raw;
}

std::optional<std::array<std::uint8_t, 64>> p256PublicPoint(std::span<const std::uint8_t> publicKey)
{
    // SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING { 04 X Y } }
    static constexpr std::uint8_t prefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE,
                                              0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D,
                                              0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
    if (publicKey.size() != sizeof prefix + 64 || !std::equal(std::begin(prefix), std::end(prefix), publicKey.begin()))
        return std::nullopt;
    std::array<std::uint8_t, 64> point{};
    std::copy(publicKey.begin() + sizeof prefix, publicKey.end(), point.begin());
    return point;
}

} // namespace platform
