#pragma once

#include "firmware/Catalogue.h"
#include "firmware/Package.h"
#include "link/DeviceRecord.h"
#include "link/ProbeModels.h"
#include "loader/LoaderProtocol.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// Why firmware is not installed. The words of each are fixed texts in one table (refusalText),
// so a front end can show them, or translate them, as they are.
enum class PackageRefusal {
    None,
    Unreadable,     // not a readable package: PackageCheck::defect says why
    Unsigned,
    BadSignature,
    UnknownKey,     // signed by a key this program does not trust
    RevokedKey,
    UnknownModel,   // the manifest names no model of this program, or the model with another product
    OtherModel,     // a package for another model than the probe's
    ImageMismatch,  // the image is not a sound image, or its header's version is not the manifest's
    TooLarge,       // the image does not fit the model's memory
    BelowFloor,     // the security version is below the model's floor
    ProgramTooOld,  // the package wants a newer program
    Older,          // older than the installed firmware, and not allowed
};

const char* refusalText(PackageRefusal refusal);
const char* defectText(PackageDefect defect);

// A public key the program trusts, from the build.
struct TrustedKey {
    std::string_view id;     // SHA-256 of the DER below, lower-case hex
    std::string_view name;   // its file's name, without .pem
    std::string_view origin; // "release", or "test" in a build with tests
    std::array<std::uint8_t, 91> publicKey; // SubjectPublicKeyInfo, DER
};

std::span<const TrustedKey> trustedKeys();
bool keyRevoked(std::string_view id);

// The program's own version, as a package's min-program names it.
std::string_view programVersion();

// What the rules compare a package with: this program's version and each model's security floor
// (models.csv), unless a test has put its own in place.
struct PackagePolicy {
    std::string program;
    std::function<std::uint32_t(const ProbeModel&)> securityFloor;
};
const PackagePolicy& packagePolicy();

// Serves `policy` for the life of this object.
class ScopedPackagePolicy {
public:
    explicit ScopedPackagePolicy(PackagePolicy policy);
    ~ScopedPackagePolicy();
    ScopedPackagePolicy(const ScopedPackagePolicy&) = delete;
    ScopedPackagePolicy& operator=(const ScopedPackagePolicy&) = delete;

private:
    PackagePolicy previous_;
};

// A package read, with what could be learnt of it without a probe.
struct OpenedPackage {
    FirmwarePackage package;
    std::string origin;                  // the file it came from
    const TrustedKey* signer = nullptr;  // the key that made its valid signature
    const ProbeModel* model = nullptr;   // the model its manifest names
    // The model's catalogue row with the package's image and notes in place of the carried ones.
    FirmwareCatalogueEntry entry;
};

struct PackageCheck {
    // Present whenever the file is a readable package, refused or not, so it can be shown.
    std::shared_ptr<const OpenedPackage> opened;
    PackageRefusal refusal = PackageRefusal::None;
    PackageDefect defect = PackageDefect::None; // when Unreadable
    std::string detail;                          // the member or key concerned, when any
    // The one-line reason: refusalText, or for an unreadable package defectText and the detail.
    std::string reason() const;
};

// Reads `bytes` and applies every rule that needs no probe: signature by a trusted key that is
// not revoked, a model of this program, the image's header matching the manifest, the image
// within the model's memory, the security floor, the program's version.
PackageCheck checkPackage(std::span<const std::uint8_t> bytes, std::string origin);
// The same for a file: only a regular file of at most maxPackageBytes is read.
PackageCheck checkPackageFile(const std::string& path);

// The package is for this probe's model (its product number and serial number rule).
PackageRefusal packageFitsProbe(const OpenedPackage& opened, const DeviceRecord& device);

// Older than what the loader reports installed: refused unless allowed. Missing or unreadable
// installed firmware is never newer.
PackageRefusal olderThanInstalled(const LoaderInfo& info, const FirmwareCatalogueEntry& offered, bool allowOlder);
