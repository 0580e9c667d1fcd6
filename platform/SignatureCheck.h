#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

namespace platform {

// Whether `signature` (ECDSA over SHA-256, DER-encoded) is a valid signature of `message`, the
// pieces one after the other (nothing is copied to join them), by the P-256 key `publicKey` (its
// SubjectPublicKeyInfo, DER). False for anything malformed: a key of another curve or kind, a
// signature that is not strict DER. The system's cryptography does the work (libcrypto on
// Linux, CNG on Windows).
bool ecdsaP256Sha256Valid(std::span<const std::uint8_t> publicKey,
                          std::initializer_list<std::span<const std::uint8_t>> message,
                          std::span<const std::uint8_t> signature);

// The signature's two numbers as CNG takes them: r and s, 32 bytes each, big-endian. None unless
// `der` is SEQUENCE { INTEGER r, INTEGER s } in strict DER with 0 < r, s < 2^256.
std::optional<std::array<std::uint8_t, 64>> ecdsaRawSignature(std::span<const std::uint8_t> der);

// The public point X || Y of a P-256 key's SubjectPublicKeyInfo (uncompressed point); none for
// anything else.
std::optional<std::array<std::uint8_t, 64>> p256PublicPoint(std::span<const std::uint8_t> publicKey);

} // namespace platform
