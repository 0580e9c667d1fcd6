#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Signing with a private key in a PEM file, where the tool has the system's OpenSSL (Linux).
// Raises ToolError when it has not, or the key is not a P-256 private key.
struct PackageSigner {
    std::string keyId; // SHA-256 of the public key's DER, lower-case hex
    std::vector<std::uint8_t> sign(const std::vector<std::uint8_t>& bytes) const;
    std::string keyPath;
};

PackageSigner loadSigner(const std::string& privateKeyPath);
