#include "tools/quorvex-image/PackageSigning.h"

#include "tools/quorvex-image/ToolError.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace {

struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    void operator()(BIO* bio) const { BIO_free(bio); }
    void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};

std::unique_ptr<EVP_PKEY, Free> readKey(const std::string& path)
{
    const std::unique_ptr<BIO, Free> file(BIO_new_file(path.c_str(), "r"));
    if (!file)
        throw ToolError("cannot open " + path);
    std::unique_ptr<EVP_PKEY, Free> key(PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr));
    if (!key)
        throw ToolError(path + " is not a private key in PEM");
    char group[32] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC
        || EVP_PKEY_get_utf8_string_param(key.get(), "group", group, sizeof group, &length) != 1
        || std::string(group) != "prime256v1")
        throw ToolError(path + " is not a P-256 key");
    return key;
}

} // namespace

PackageSigner loadSigner(const std::string& privateKeyPath)
{
    const auto key = readKey(privateKeyPath);
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key.get(), &der);
    const std::unique_ptr<unsigned char, Free> owned(der);
    unsigned char digest[32];
    unsigned int digestLength = 0;
    if (length <= 0 || EVP_Digest(der, static_cast<std::size_t>(length), digest, &digestLength, EVP_sha256(), nullptr) != 1)
        throw ToolError("cannot work out the id of " + privateKeyPath);
    PackageSigner signer;
    signer.keyPath = privateKeyPath;
    for (unsigned int i = 0; i < digestLength; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        signer.keyId += hex;
    }
    return signer;
}

std::vector<std::uint8_t> PackageSigner::sign(const std::vector<std::uint8_t>& bytes) const
{
    const auto key = readKey(keyPath);
    const std::unique_ptr<EVP_MD_CTX, Free> context(EVP_MD_CTX_new());
    std::size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), nullptr, &length, bytes.data(), bytes.size()) != 1)
        throw ToolError("cannot sign with " + keyPath);
    std::vector<std::uint8_t> signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, bytes.data(), bytes.size()) != 1)
        throw ToolError("cannot sign with " + keyPath);
    signature.resize(length);
    return signature;
}
