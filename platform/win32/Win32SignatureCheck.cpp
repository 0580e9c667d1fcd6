#include "platform/SignatureCheck.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstring>
#include <vector>

namespace platform {
namespace {

class Algorithm {
public:
    explicit Algorithm(LPCWSTR name)
    {
        if (BCryptOpenAlgorithmProvider(&handle_, name, nullptr, 0) != 0)
            handle_ = nullptr;
    }
    ~Algorithm()
    {
        if (handle_)
            BCryptCloseAlgorithmProvider(handle_, 0);
    }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class Key {
public:
    Key() = default;
    ~Key()
    {
        if (handle_)
            BCryptDestroyKey(handle_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    BCRYPT_KEY_HANDLE* out() { return &handle_; }
    BCRYPT_KEY_HANDLE get() const { return handle_; }

private:
    BCRYPT_KEY_HANDLE handle_ = nullptr;
};

class Hash {
public:
    explicit Hash(BCRYPT_ALG_HANDLE algorithm)
    {
        if (BCryptCreateHash(algorithm, &handle_, nullptr, 0, nullptr, 0, 0) != 0)
            handle_ = nullptr;
    }
    ~Hash()
    {
        if (handle_)
            BCryptDestroyHash(handle_);
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    BCRYPT_HASH_HANDLE get() const { return handle_; }

private:
    BCRYPT_HASH_HANDLE handle_ = nullptr;
};

bool sha256(std::initializer_list<std::span<const std::uint8_t>> message, UCHAR (&digest)[32])
{
    const Algorithm algorithm(BCRYPT_SHA256_ALGORITHM);
    if (!algorithm.get())
        return false;
    const Hash hash(algorithm.get());
    if (!hash.get())
        return false;
    for (const std::span<const std::uint8_t> piece : message) {
        // BCryptHashData takes at most 4 GiB at a time; a package is far smaller.
        if (piece.size() > 0xFFFFFFFFu
            || BCryptHashData(hash.get(), const_cast<PUCHAR>(piece.data()), static_cast<ULONG>(piece.size()), 0) != 0)
            return false;
    }
    return BCryptFinishHash(hash.get(), digest, sizeof digest, 0) == 0;
}

} // namespace

bool ecdsaP256Sha256Valid(std::span<const std::uint8_t> publicKey,
                          std::initializer_list<std::span<const std::uint8_t>> message,
                          std::span<const std::uint8_t> signature)
{
    const auto point = p256PublicPoint(publicKey);
    auto raw = ecdsaRawSignature(signature);
    if (!point || !raw)
        return false;
    UCHAR digest[32];
    if (!sha256(message, digest))
        return false;

    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + point->size());
    BCRYPT_ECCKEY_BLOB header{};
    header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    header.cbKey = 32;
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, point->data(), point->size());

    const Algorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!algorithm.get())
        return false;
    Key key;
    if (BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.out(), blob.data(),
                            static_cast<ULONG>(blob.size()), 0) != 0)
        return false;
    return BCryptVerifySignature(key.get(), nullptr, digest, sizeof digest, raw->data(), static_cast<ULONG>(raw->size()), 0)
        == 0;
}

} // namespace platform
