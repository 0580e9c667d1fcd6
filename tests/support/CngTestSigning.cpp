// The tests' package signer where the tool's OpenSSL signer is not: CNG, with the test key pairs
// the build made (their private keys in DER beside the PEM files, and their ids).
#include "tools/quorvex-image/PackageSigning.h"

#include "tools/quorvex-image/ToolError.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ToolError("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string withoutPem(const std::string& path) { return path.substr(0, path.size() - 4); }

// One number of a signature as a DER INTEGER: no leading zeros, one zero when the top bit is set.
void appendInteger(std::vector<std::uint8_t>& der, const std::uint8_t* number)
{
    std::size_t first = 0;
    while (first < 31 && number[first] == 0)
        ++first;
    const bool pad = number[first] & 0x80;
    der.push_back(0x02);
    der.push_back(static_cast<std::uint8_t>(32 - first + (pad ? 1 : 0)));
    if (pad)
        der.push_back(0);
    der.insert(der.end(), number + first, number + 32);
}

} // namespace

PackageSigner loadSigner(const std::string& privateKeyPath)
{
    PackageSigner signer;
    signer.keyPath = privateKeyPath;
    const std::vector<std::uint8_t> id = fileBytes(withoutPem(withoutPem(privateKeyPath)) + ".id");
    signer.keyId.assign(id.begin(), id.end());
    return signer;
}

std::vector<std::uint8_t> PackageSigner::sign(const std::vector<std::uint8_t>& bytes) const
{
    // SEC1 for P-256 as openssl writes it: d at 7, the point 04 X Y at 56.
    const std::vector<std::uint8_t> key = fileBytes(withoutPem(keyPath) + ".der");
    if (key.size() != 121 || key[56] != 0x04)
        throw ToolError(keyPath + ": not a P-256 key in DER");
    BCRYPT_ECCKEY_BLOB header{};
    header.dwMagic = BCRYPT_ECDSA_PRIVATE_P256_MAGIC;
    header.cbKey = 32;
    std::vector<UCHAR> blob(sizeof header + 96);
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, key.data() + 57, 64);
    std::memcpy(blob.data() + sizeof header + 64, key.data() + 7, 32);

    BCRYPT_ALG_HANDLE sha = nullptr;
    BCRYPT_ALG_HANDLE ecdsa = nullptr;
    BCRYPT_KEY_HANDLE handle = nullptr;
    UCHAR digest[32];
    UCHAR raw[64];
    ULONG length = 0;
    const bool signedOk = BCryptOpenAlgorithmProvider(&sha, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0
        && BCryptHash(sha, nullptr, 0, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(bytes.size()), digest,
                      sizeof digest) == 0
        && BCryptOpenAlgorithmProvider(&ecdsa, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) == 0
        && BCryptImportKeyPair(ecdsa, nullptr, BCRYPT_ECCPRIVATE_BLOB, &handle, blob.data(),
                               static_cast<ULONG>(blob.size()), 0) == 0
        && BCryptSignHash(handle, nullptr, digest, sizeof digest, raw, sizeof raw, &length, 0) == 0 && length == 64;
    if (handle)
        BCryptDestroyKey(handle);
    if (ecdsa)
        BCryptCloseAlgorithmProvider(ecdsa, 0);
    if (sha)
        BCryptCloseAlgorithmProvider(sha, 0);
    if (!signedOk)
        throw ToolError("cannot sign with " + keyPath);
    std::vector<std::uint8_t> der{0x30, 0};
    appendInteger(der, raw);
    appendInteger(der, raw + 32);
    der[1] = static_cast<std::uint8_t>(der.size() - 2);
    return der;
}
