#include "tests/support/TestPackages.h"

#include "firmware/Catalogue.h"
#include "firmware/ImageHeader.h"
#include "link/ProbeModels.h"
#include "loader/MemoryChecksum.h"
#include "tools/quorvex-image/PackageSigning.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace testsupport {

std::string testKeyPath(const std::string& key) { return std::string(QV_TEST_KEYS_DIR) + "/" + key + ".key.pem"; }

void signTestPackage(FirmwarePackage& package, const std::string& key)
{
    const PackageSigner signer = loadSigner(testKeyPath(key));
    package.manifest.keyId = signer.keyId;
    const std::string text = manifestText(package.manifest);
    package.manifestBytes.assign(text.begin(), text.end());
    package.signature = signer.sign(signedBytes(package));
}

FirmwarePackage testPackage(const PackageSpec& spec)
{
    const ProbeModel* model = nullptr;
    for (const ProbeModel& candidate : probeModels)
        if (candidate.key == spec.model)
            model = &candidate;
    if (!model)
        throw std::invalid_argument("no model " + spec.model);
    const FirmwareCatalogueEntry& entry = FirmwareCatalogue[model->catalogueRow];
    FirmwarePackage package;
    package.image = spec.image.value_or(std::vector<std::uint8_t>(entry.image, entry.image + entry.imageLength));
    package.notes = spec.notes.value_or(
        std::vector<std::uint8_t>(entry.releaseNotes, entry.releaseNotes + entry.releaseNotesLength));
    PackageManifest& manifest = package.manifest;
    manifest.model = spec.model;
    manifest.product = model->productId;
    manifest.version = spec.version.value_or(versionDescription(decodeImageHeader(package.image.data())));
    manifest.securityVersion = spec.securityVersion;
    manifest.minProgram = spec.minProgram;
    manifest.keyId = std::string(64, '0');
    manifest.created = "2027-01-01T12:00:00Z";
    manifest.imageSize = package.image.size();
    manifest.notesSize = package.notes.size();
    const std::string text = manifestText(manifest);
    package.manifestBytes.assign(text.begin(), text.end());
    if (spec.sign)
        signTestPackage(package, spec.key);
    return package;
}

std::vector<std::uint8_t> testPackageBytes(const PackageSpec& spec) { return writePackage(testPackage(spec), 0); }

std::vector<std::uint8_t> testImage(std::uint32_t payloadBytes, std::uint16_t major, std::uint16_t minor)
{
    std::vector<std::uint8_t> payload(payloadBytes);
    for (std::uint32_t i = 0; i < payloadBytes; ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
    ImageHeader header;
    header.magic = imageMagic;
    header.headerSize = imageHeaderSize;
    header.payloadLength = payloadBytes;
    header.payloadChecksum = memoryChecksum(payload.data(), payloadBytes);
    header.formatVersion = 1;
    header.versionMajor = major;
    header.versionMinor = minor;
    std::memcpy(header.buildText.data(), "Build: test", 11);
    const auto encoded = encodeImageHeader(header);
    std::vector<std::uint8_t> image(encoded.begin(), encoded.end());
    image.insert(image.end(), payload.begin(), payload.end());
    return image;
}

namespace {

// A folder per process, ctest running the cases of one program side by side; gone at its end.
struct TempFolder {
    TempFolder()
        : path(std::filesystem::temp_directory_path() / ("qv-package-tests-" + std::to_string(std::random_device{}())))
    {
        std::filesystem::create_directories(path);
    }
    ~TempFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    std::filesystem::path path;
};

} // namespace

std::string writeTempFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    static const TempFolder folder;
    const std::filesystem::path path = folder.path / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

} // namespace testsupport
