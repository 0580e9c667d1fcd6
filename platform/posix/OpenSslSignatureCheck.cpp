#include "platform/SignatureCheck.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace platform {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

bool ecdsaP256Sha256Valid(std::span<const std::uint8_t> publicKey,
                          std::initializer_list<std::span<const std::uint8_t>> message,
                          std::span<const std::uint8_t> signature)
{
    // Only a P-256 key is taken, and only a signature CNG would take too: both systems decide alike.
    if (!p256PublicPoint(publicKey) || !ecdsaRawSignature(signature))
        return false;
    const unsigned char* keyBytes = publicKey.data();
    const std::unique_ptr<EVP_PKEY, KeyFree> key(d2i_PUBKEY(nullptr, &keyBytes, static_cast<long>(publicKey.size())));
    if (!key)
        return false;
    const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    for (const std::span<const std::uint8_t> piece : message)
        if (EVP_DigestVerifyUpdate(context.get(), piece.data(), piece.size()) != 1)
            return false;
    return EVP_DigestVerifyFinal(context.get(), signature.data(), signature.size()) == 1;
}

} // namespace platform
