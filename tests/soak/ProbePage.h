#pragma once

#include "app/FirmwareInstallation.h"
#include "firmware/Catalogue.h"
#include "link/DeviceRecord.h"
#include "link/HDataLink.h"

#include <memory>
#include <string>

namespace soak {

// What the window's device page holds for its probe, without the widgets: the record, the
// link, and whether the loader reported no installed firmware.
struct ProbePage {
    DeviceRecord device;
    const FirmwareCatalogueEntry* entry = nullptr;
    std::unique_ptr<HDataLink> link;
    bool firmwareMissing = true;
};

// Builds the page as the window does: opens the link, sets its time-out, reads the loader.
// Raises what that raises, with the link closed by then.
ProbePage buildPage(const DeviceRecord& device, const FirmwareCatalogueEntry& entry);

// Presses Install on the page: the installation procedure over the page's link. Returns the
// message of the error it ends with, or an empty text when it succeeded.
std::string pressInstall(ProbePage& page, const InstallProgress& progress = nullptr);

} // namespace soak
