#include "update/ProbeVerification.h"

#include "firmware/ImageHeader.h"
#include "link/HException.h"
#include "loader/LoaderProtocol.h"
#include "loader/MemoryChecksum.h"
#include "update/ProbeSession.h"

#include <string>

std::uint32_t carriedImageChecksum(const FirmwareCatalogueEntry& entry)
{
    return memoryChecksum(entry.image, entry.imageLength);
}

ImageComparison compareWithCarried(HDataLink& link, const FirmwareCatalogueEntry& entry)
{
    ImageComparison comparison;
    comparison.carriedChecksum = carriedImageChecksum(entry);
    try {
        comparison.installedChecksum = loaderMemoryChecksum(link, entry.loadAddress, entry.imageLength);
    } catch (const HException& error) {
        throw HException("Verify failed : " + error.message());
    }
    return comparison;
}

ImageComparison verifyInstalledImage(const FirmwareCatalogueEntry& entry, DeviceRecord& device,
                                     std::unique_ptr<HDataLink>& link, bool firmwareMissing)
{
    FirmwareInstallation installation(entry, nullptr);
    installation.connectLoader(device, link, firmwareMissing);
    const ImageComparison comparison = compareWithCarried(*link, entry);
    loaderDisconnect(*link);
    return comparison;
}

bool installUnlessCurrent(FirmwareInstallation& installation, const FirmwareCatalogueEntry& entry,
                          DeviceRecord& device, std::unique_ptr<HDataLink>& link, bool firmwareMissing,
                          bool headerCarried)
{
    installation.connectLoader(device, link, firmwareMissing);
    if (headerCarried && compareWithCarried(*link, entry).matches()) {
        loaderDisconnect(*link);
        return false;
    }
    installation.eraseMemory(*link, entry.loadAddress, entry.imageLength);
    installation.downloadImage(*link, entry.loadAddress, entry.imageLength, entry.image);
    installation.verifyImage(*link, entry.loadAddress, entry.imageLength, entry.image);
    loaderDisconnect(*link);
    return true;
}

bool headerIsCarried(const ImageHeader& installed, const FirmwareCatalogueEntry& entry)
{
    if (!imageIsValid(entry.image, entry.imageLength))
        return false;
    const ImageHeader carried = decodeImageHeader(entry.image);
    return installed.magic == carried.magic && installed.versionMajor == carried.versionMajor &&
           installed.versionMinor == carried.versionMinor && installed.payloadLength == carried.payloadLength &&
           installed.payloadChecksum == carried.payloadChecksum;
}

ImageComparison ProbeSession::verify()
{
    try {
        return verifyInstalledImage(*entry_, device_, link_, firmwareMissing_);
    } catch (const HException&) {
        link_.reset();
        throw;
    }
}

bool ProbeSession::installUnlessCurrent(InstallProgress progress, ConnectStop stop)
{
    FirmwareInstallation installation(*entry_, std::move(progress), std::move(stop));
    try {
        return ::installUnlessCurrent(installation, *entry_, device_, link_, firmwareMissing_,
                                      !firmwareMissing_ && headerIsCarried(info_.installedHeader, *entry_));
    } catch (const HException&) {
        link_.reset();
        throw;
    }
}
