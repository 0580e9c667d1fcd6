#include "update/FirmwarePackages.h"

#include "firmware/ImageHeader.h"
#include "platform/SignatureCheck.h"
#include "update/ProbeSession.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#ifndef QV_VERSION
#error "QV_VERSION names the program's version"
#endif

namespace {

constexpr TrustedKey trustedKeyRows[] = {
#include "keys/TrustedKeys.inc"
};

constexpr std::string_view revokedKeyIds[] = {
#include "keys/RevokedKeyIds.inc"
    "", // keeps the list from being empty
};

struct RefusalWords {
    PackageRefusal refusal;
    const char* text;
};

constexpr RefusalWords refusalWords[] = {
    {PackageRefusal::None, ""},
    {PackageRefusal::Unreadable, "not a readable firmware package"},
    {PackageRefusal::Unsigned, "the package is not signed"},
    {PackageRefusal::BadSignature, "the package's signature does not match its contents"},
    {PackageRefusal::UnknownKey, "the package is signed by a key this program does not trust"},
    {PackageRefusal::RevokedKey, "the package is signed by a revoked key"},
    {PackageRefusal::UnknownModel, "the package is for a model this program does not know"},
    {PackageRefusal::OtherModel, "the package is for another model"},
    {PackageRefusal::ImageMismatch, "the package's image does not match its manifest"},
    {PackageRefusal::TooLarge, "the package's image does not fit the probe's memory"},
    {PackageRefusal::BelowFloor, "the package's security version is below the model's floor"},
    {PackageRefusal::ProgramTooOld, "the package needs a newer version of this program"},
    {PackageRefusal::Older, "the firmware is older than the installed firmware (--allow-older installs it)"},
};

struct DefectWords {
    PackageDefect defect;
    const char* text;
};

constexpr DefectWords defectWords[] = {
    {PackageDefect::None, ""},
    {PackageDefect::NotAFile, "not a regular file"},
    {PackageDefect::Unreadable, "the file cannot be read"},
    {PackageDefect::TooLarge, "too large"},
    {PackageDefect::NotAnArchive, "not a package archive"},
    {PackageDefect::BadHeader, "a damaged member header"},
    {PackageDefect::BadName, "a member name with a path"},
    {PackageDefect::UnknownMember, "an unknown member"},
    {PackageDefect::DuplicateMember, "a member given twice"},
    {PackageDefect::MissingMember, "a missing member"},
    {PackageDefect::CutShort, "the file is cut short"},
    {PackageDefect::TrailingData, "data after the archive's end"},
    {PackageDefect::BadManifest, "a bad manifest"},
    {PackageDefect::UnknownManifestKey, "an unknown manifest key"},
    {PackageDefect::SizeMismatch, "the manifest's sizes are not the members'"},
};

PackageCheck refused(PackageCheck check, PackageRefusal refusal)
{
    check.refusal = refusal;
    return check;
}

const ProbeModel* modelWithKey(std::string_view key)
{
    for (const ProbeModel& model : probeModels)
        if (model.key == key)
            return &model;
    return nullptr;
}

// Shown texts: a name from outside may hold anything.
std::string printable(std::string_view text)
{
    std::string shown;
    for (char c : text)
        shown += (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F) ? c : '?';
    return shown;
}

} // namespace

const char* refusalText(PackageRefusal refusal)
{
    for (const RefusalWords& words : refusalWords)
        if (words.refusal == refusal)
            return words.text;
    return "";
}

const char* defectText(PackageDefect defect)
{
    for (const DefectWords& words : defectWords)
        if (words.defect == defect)
            return words.text;
    return "";
}

std::string PackageCheck::reason() const
{
    if (refusal != PackageRefusal::Unreadable)
        return refusalText(refusal);
    std::string text = std::string(refusalText(refusal)) + ": " + defectText(defect);
    if (!detail.empty())
        text += " (" + printable(detail) + ")";
    return text;
}

std::span<const TrustedKey> trustedKeys() { return trustedKeyRows; }

bool keyRevoked(std::string_view id)
{
    return !id.empty() && std::find(std::begin(revokedKeyIds), std::end(revokedKeyIds), id) != std::end(revokedKeyIds);
}

std::string_view programVersion() { return QV_VERSION; }

namespace {

PackagePolicy& currentPolicy()
{
    static PackagePolicy policy{std::string(programVersion()),
                                [](const ProbeModel& model) { return model.securityFloor; }};
    return policy;
}

} // namespace

const PackagePolicy& packagePolicy() { return currentPolicy(); }

ScopedPackagePolicy::ScopedPackagePolicy(PackagePolicy policy) : previous_(std::move(currentPolicy()))
{
    currentPolicy() = std::move(policy);
}

ScopedPackagePolicy::~ScopedPackagePolicy() { currentPolicy() = std::move(previous_); }

PackageCheck checkPackage(std::span<const std::uint8_t> bytes, std::string origin)
{
    PackageCheck check;
    PackageReading reading = readPackage(bytes);
    if (!reading.package) {
        check.refusal = PackageRefusal::Unreadable;
        check.defect = reading.defect;
        check.detail = std::move(reading.detail);
        return check;
    }
    auto opened = std::make_shared<OpenedPackage>();
    opened->package = std::move(*reading.package);
    opened->origin = std::move(origin);
    const FirmwarePackage& package = opened->package;
    const PackageManifest& manifest = package.manifest;
    opened->model = modelWithKey(manifest.model);
    if (opened->model) {
        // The model's row, with the package's firmware in it.
        opened->entry = FirmwareCatalogue[opened->model->catalogueRow];
        opened->entry.image = package.image.data();
        opened->entry.imageLength = static_cast<std::uint32_t>(package.image.size());
        opened->entry.releaseNotes = reinterpret_cast<const char*>(package.notes.data());
        opened->entry.releaseNotesLength = static_cast<std::uint32_t>(package.notes.size());
    }
    check.opened = opened;

    if (package.signature.empty())
        return refused(check, PackageRefusal::Unsigned);
    const auto& keys = trustedKeys();
    const auto key = std::find_if(keys.begin(), keys.end(), [&](const TrustedKey& k) { return k.id == manifest.keyId; });
    if (keyRevoked(manifest.keyId))
        return refused(check, PackageRefusal::RevokedKey);
    if (key == keys.end())
        return refused(check, PackageRefusal::UnknownKey);
    // The signed bytes are the three members one after the other (see signedBytes).
    if (!platform::ecdsaP256Sha256Valid(key->publicKey, {package.manifestBytes, package.image, package.notes},
                                        package.signature))
        return refused(check, PackageRefusal::BadSignature);
    opened->signer = &*key;

    if (!opened->model || opened->model->productId != manifest.product)
        return refused(check, PackageRefusal::UnknownModel);
    if (!carriedImageSound(opened->entry) || carriedVersion(opened->entry) != manifest.version)
        return refused(check, PackageRefusal::ImageMismatch);
    if (opened->entry.loadAddress > probeMemorySize || probeMemorySize - opened->entry.loadAddress < opened->entry.imageLength)
        return refused(check, PackageRefusal::TooLarge);
    const PackagePolicy& policy = packagePolicy();
    if (manifest.securityVersion < policy.securityFloor(*opened->model))
        return refused(check, PackageRefusal::BelowFloor);
    const auto wanted = parseProgramVersion(manifest.minProgram);
    const auto running = parseProgramVersion(policy.program);
    if (!wanted || !running || *running < *wanted)
        return refused(check, PackageRefusal::ProgramTooOld);
    return check;
}

PackageCheck checkPackageFile(const std::string& path)
{
    namespace fs = std::filesystem;
    PackageCheck check;
    check.refusal = PackageRefusal::Unreadable;
    check.defect = PackageDefect::NotAnArchive;
    std::error_code error;
    // A device or a FIFO may never end: only a regular file is read, and never past the bound.
    if (!fs::is_regular_file(fs::status(path, error))) {
        check.defect = PackageDefect::NotAFile;
        return check;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        check.defect = PackageDefect::Unreadable;
        return check;
    }
    // As far as one byte past the bound, whatever size the file claims: one that grows is still
    // read no further.
    const std::uintmax_t claimed = fs::file_size(path, error);
    std::vector<std::uint8_t> bytes(error ? std::size_t{64 * 1024}
                                          : static_cast<std::size_t>(std::min<std::uintmax_t>(claimed, maxPackageBytes)) + 1);
    std::size_t got = 0;
    for (;;) {
        in.read(reinterpret_cast<char*>(bytes.data() + got), static_cast<std::streamsize>(bytes.size() - got));
        got += static_cast<std::size_t>(in.gcount());
        if (!in || got > maxPackageBytes)
            break;
        bytes.resize(std::min(bytes.size() * 2, maxPackageBytes + 1));
    }
    bytes.resize(got);
    if (in.bad()) {
        check.defect = PackageDefect::Unreadable;
        return check;
    }
    return checkPackage(bytes, path);
}

PackageRefusal packageFitsProbe(const OpenedPackage& opened, const DeviceRecord& device)
{
    const ProbeModel* model = supportedModelFor(device.productId, device.serialNumber);
    return model && model == opened.model ? PackageRefusal::None : PackageRefusal::OtherModel;
}

PackageRefusal olderThanInstalled(const LoaderInfo& info, const FirmwareCatalogueEntry& offered, bool allowOlder)
{
    if (allowOlder || firmwareMissing(info) || !carriedImageSound(offered))
        return PackageRefusal::None;
    const ImageHeader header = decodeImageHeader(offered.image);
    const FirmwareVersion installed{info.installedHeader.versionMajor, info.installedHeader.versionMinor};
    const FirmwareVersion offeredVersion{header.versionMajor, header.versionMinor};
    return offeredVersion < installed ? PackageRefusal::Older : PackageRefusal::None;
}
