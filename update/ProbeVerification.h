#pragma once

#include "firmware/Catalogue.h"
#include "link/DeviceRecord.h"
#include "link/HDataLink.h"
#include "update/FirmwareInstallation.h"

#include <cstdint>
#include <memory>

struct ImageHeader;

// The memory a row's carried image occupies, as the probe's loader and the host each checksum it.
struct ImageComparison {
    std::uint32_t installedChecksum = 0; // the loader's, over the image's range
    std::uint32_t carriedChecksum = 0;   // memoryChecksum of the carried image
    bool matches() const { return installedChecksum == carriedChecksum; }
};

// memoryChecksum of the row's carried image, whole.
std::uint32_t carriedImageChecksum(const FirmwareCatalogueEntry& entry);

// Asks the connected loader for the checksum of the range the row's image occupies. Run as the
// installation's checksum step, a failure is raised with the prefix "Verify failed : ", as the
// installation's own check does.
ImageComparison compareWithCarried(HDataLink& link, const FirmwareCatalogueEntry& entry);

// Connects to the loader, compares and disconnects (the installation's connect, checksum and
// disconnect steps); erases and writes nothing.
ImageComparison verifyInstalledImage(const FirmwareCatalogueEntry& entry, DeviceRecord& device,
                                     std::unique_ptr<HDataLink>& link, bool firmwareMissing);

// Installs as FirmwareInstallation::run does, unless the loader's checksum of the range already
// is the carried image's: then it disconnects, having erased nothing, and returns false. The
// header alone never tells that the image is there, so one whose body is damaged is installed
// again; but a header that is not the carried one (`headerCarried` false) tells that it is not,
// and then the checksum is not asked for.
bool installUnlessCurrent(FirmwareInstallation& installation, const FirmwareCatalogueEntry& entry,
                          DeviceRecord& device, std::unique_ptr<HDataLink>& link, bool firmwareMissing,
                          bool headerCarried);

// Whether the header the loader reports is the carried image's (version, length and checksum of
// the body): what can be told without connecting. Only the loader's checksum proves it.
bool headerIsCarried(const ImageHeader& installed, const FirmwareCatalogueEntry& entry);
