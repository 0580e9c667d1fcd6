// Firmware packages from any bytes: the reader never reads past its input or its bounds, what it
// takes writes back to the same package, and the rules refuse whatever is not a package they
// can check.

#include "FuzzInput.h"

#include "firmware/Package.h"
#include "update/FirmwarePackages.h"

using fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const PackageReading reading = readPackage(bytes);
    require(reading.package.has_value() == (reading.defect == PackageDefect::None), "a package or a defect");
    if (reading.package) {
        const FirmwarePackage& package = *reading.package;
        require(package.manifestBytes.size() <= maxManifestBytes && package.image.size() <= maxImageBytes
                    && package.notes.size() <= maxNotesBytes && package.signature.size() <= maxSignatureBytes,
                "every member within its bound");
        require(package.manifest.imageSize == package.image.size() && package.manifest.notesSize == package.notes.size(),
                "the manifest's sizes are the members'");
        require(signedBytes(package).size()
                    == package.manifestBytes.size() + package.image.size() + package.notes.size(),
                "the signed bytes are the three members");
        const PackageReading again = readPackage(writePackage(package, 0));
        require(again.package && again.package->manifestBytes == package.manifestBytes
                    && again.package->image == package.image && again.package->notes == package.notes
                    && again.package->signature == package.signature,
                "a package read writes back to the same members");
    }
    const PackageCheck check = checkPackage(bytes, "fuzz");
    require(!reading.package ? check.refusal == PackageRefusal::Unreadable : check.refusal != PackageRefusal::Unreadable,
            "unreadable exactly when the reader refuses");
    require(!check.reason().empty() || check.refusal == PackageRefusal::None, "every refusal has its reason");
    return 0;
}
