#pragma once

#include "update/FirmwareInstallation.h"
#include "update/ProbeLink.h"
#include "firmware/Catalogue.h"
#include "link/Discovery.h"
#include "loader/LoaderProtocol.h"
#include "sim/VirtualWorld.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace bench {

struct Model {
    const char* name;
    std::uint16_t productId;
    const char* serial;
    std::size_t row; // in the catalogue
};

// One probe of every catalogued model, in catalogue order.
inline constexpr std::array<Model, 4> models{{
    {"tallis", 3, "T0000301", 0},
    {"wren", 4, "04020017", 1},
    {"heron", 16, "H0001601", 2},
    {"plover", 5, "P0000501", 3},
}};

// What the window does from the moment it sees the probe: opens the link, reads the loader
// information, and on Install runs the installation procedure. Throws when the image did not land.
inline void installCarriedImage(sim::VirtualDevice& device)
{
    std::vector<DeviceRecord> probes = selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1);
    if (probes.size() != 1)
        throw std::runtime_error("expected one probe");
    DeviceRecord record = probes.front();
    const FirmwareCatalogueEntry& entry = *catalogueEntryFor(record);
    std::unique_ptr<HDataLink> link = openProbeLink(record);
    LoaderInfo info;
    loaderGetInfo(*link, info);
    const bool firmwareMissing = !(info.imagePresent == 1 && info.installedHeader.magic == imageMagic);
    FirmwareInstallation(entry, nullptr).run(record, link, firmwareMissing);
    link.reset();
    if (!device.probe()->holdsImage(entry.loadAddress, {entry.image, entry.imageLength}))
        throw std::runtime_error("the image did not land");
}

} // namespace bench
