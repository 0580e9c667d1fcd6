/*
 * Opens a probe's link and asks its loader what is installed, then runs the installation over that
 * same link and turns a raised HException into its text.
 */
#include "ProbePage.h"

#include "app/ProbeLink.h"
#include "firmware/ImageHeader.h"
#include "link/HException.h"
#include "loader/LoaderProtocol.h"

namespace soak {

ProbePage buildPage(const DeviceRecord& device, const FirmwareCatalogueEntry& entry)
{
    ProbePage page;
    page.device = device;
    // Only the address is kept, so the catalogue entry must outlive the page.
    page.entry = &entry;
    page.link = openProbeLink(device);
    LoaderInfo info;
    loaderGetInfo(*page.link, info);
    page.firmwareMissing = !(info.imagePresent == 1 && info.installedHeader.magic == imageMagic);
    return page;
}

std::string pressInstall(ProbePage& page, const InstallProgress& progress)
{
    try {
        FirmwareInstallation(*page.entry, progress).run(page.device, page.link, page.firmwareMissing);
    } catch (const HException& error) {
        return error.message();
    }
    return {};
}

} // namespace soak
