/*
 * Tells by checksum whether a probe's memory already holds the carried image, and can skip the
 * installation when it does. Both flows connect first, compare the loader's sum with the host's
 * over that link, and disconnect last. The ProbeSession methods at the end run these flows on the
 * session's own record and link, and drop the link on an HException.
 */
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
    // Both sums must span the same length, or identical images would differ: a load address of
    // 0x4000 with length 0x100 asks for 0x4000 to 0x40FF.
    comparison.installedChecksum = loaderMemoryChecksum(link, entry.loadAddress, entry.imageLength);
    return comparison;
}

namespace {

ImageComparison checksumInstalled(FirmwareInstallation& installation, HDataLink& link,
                                  const FirmwareCatalogueEntry& entry)
{
    ImageComparison comparison;
    // The lambda fills the local by reference. An unfilled comparison holds 0 on both sides and
    // would match, so the result counts only once the step has run; a throw leaves before the
    // return.
    installation.runStep(InstallPhase::Checksumming, [&] { comparison = compareWithCarried(link, entry); });
    return comparison;
}

} // namespace

ImageComparison verifyInstalledImage(const FirmwareCatalogueEntry& entry, DeviceRecord& device,
                                     std::unique_ptr<HDataLink>& link, bool firmwareMissing)
{
    FirmwareInstallation installation(entry, nullptr);
    // Takes the owning pointer itself, since the session's link may be null after closeLink() or
    // an earlier failure; dereference it only after this call.
    installation.connectLoader(device, link, firmwareMissing);
    const ImageComparison comparison = checksumInstalled(installation, *link, entry);
    installation.disconnectLoader(*link);
    return comparison;
}

bool installUnlessCurrent(FirmwareInstallation& installation, const FirmwareCatalogueEntry& entry,
                          DeviceRecord& device, std::unique_ptr<HDataLink>& link, bool firmwareMissing,
                          bool headerCarried)
{
    installation.connectLoader(device, link, firmwareMissing);
    if (headerCarried && checksumInstalled(installation, *link, entry).matches()) {
        // This early return needs its own disconnect, because that is what starts the probe's
        // application again.
        installation.disconnectLoader(*link);
        return false;
    }
    // The old contents are given up from here on, so the checksum has to come before this. The
    // read-back check in turn needs the loader, so it precedes the disconnect.
    installation.eraseMemory(*link, entry.loadAddress, entry.imageLength);
    installation.downloadImage(*link, entry.loadAddress, entry.imageLength, entry.image);
    installation.verifyImage(*link, entry.loadAddress, entry.imageLength, entry.image);
    installation.disconnectLoader(*link);
    return true;
}

bool headerIsCarried(const ImageHeader& installed, const FirmwareCatalogueEntry& entry)
{
    if (!imageIsValid(entry.image, entry.imageLength))
        return false;
    const ImageHeader carried = decodeImageHeader(entry.image);
    // One differing field is enough: equal versions and lengths with another payloadChecksum give
    // false.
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
        // With firmware missing, the reported header is not consulted and headerCarried is false,
        // so the flow goes from connecting straight to erasing.
        return ::installUnlessCurrent(installation, *entry_, device_, link_, firmwareMissing_,
                                      !firmwareMissing_ && headerIsCarried(info_.installedHeader, *entry_));
    } catch (const HException&) {
        link_.reset();
        throw;
    }
}
