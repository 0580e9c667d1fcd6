#pragma once

#include "firmware/Package.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A firmware package as the tests make them: a model's carried image and notes (or others),
// signed by one of the build's test keys (test-signing, test-revoked, test-unknown).
struct PackageSpec {
    std::string model = "tallis";
    std::optional<std::vector<std::uint8_t>> image; // the model's carried image when none
    std::optional<std::vector<std::uint8_t>> notes;
    std::optional<std::string> version;             // the manifest's; the image header's when none
    std::uint32_t securityVersion = 1;
    std::string minProgram = "0.1.0";
    std::string key = "test-signing";
    bool sign = true;
};

FirmwarePackage testPackage(const PackageSpec& spec = {});
std::vector<std::uint8_t> testPackageBytes(const PackageSpec& spec = {});
// The package's bytes with the signature made anew by `key` over its signed bytes.
void signTestPackage(FirmwarePackage& package, const std::string& key = "test-signing");

// The private key of a test key pair, in the build tree.
std::string testKeyPath(const std::string& key);

// A sound image of `payloadBytes` bytes (and a 64-byte header) of version `major`.`minor`.
std::vector<std::uint8_t> testImage(std::uint32_t payloadBytes, std::uint16_t major, std::uint16_t minor);

// Writes `bytes` to a file of its own under the test's temporary directory; returns its path.
std::string writeTempFile(const std::string& name, const std::vector<std::uint8_t>& bytes);

} // namespace testsupport
