#include "platform/SignatureCheck.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <memory>

namespace platform {
namespace {

struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The key made from its curve and point, as CNG is given it: the same key, without OpenSSL's
// decoders, which cost more than the whole check of a package.
std::unique_ptr<EVP_PKEY, Free> p256Key(const std::array<std::uint8_t, 64>& point)
{
    std::array<unsigned char, 65> encoded{0x04};
    std::copy(point.begin(), point.end(), encoded.begin() + 1);
    char group[] = "prime256v1";
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, encoded.data(), encoded.size()),
        OSSL_PARAM_construct_end(),
    };
    const std::unique_ptr<EVP_PKEY_CTX, Free> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM*>(parameters)) != 1)
        return nullptr;
    return std::unique_ptr<EVP_PKEY, Free>(key);
}

} // namespace

bool ecdsaP256Sha256Valid(std::span<const std::uint8_t> publicKey,
                          std::initializer_list<std::span<const std::uint8_t>> message,
                          std::span<const std::uint8_t> signature)
{
    // Only a P-256 key is taken, and only a signature CNG would take too: both systems decide alike.
    const auto point = p256PublicPoint(publicKey);
    if (!point || !ecdsaRawSignature(signature))
        return false;
    const std::unique_ptr<EVP_PKEY, Free> key = p256Key(*point);
    if (!key)
        return false;
    const std::unique_ptr<EVP_MD_CTX, Free> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    for (const std::span<const std::uint8_t> piece : message)
        if (EVP_DigestVerifyUpdate(context.get(), piece.data(), piece.size()) != 1)
            return false;
    return EVP_DigestVerifyFinal(context.get(), signature.data(), signature.size()) == 1;
}

} // namespace platform
