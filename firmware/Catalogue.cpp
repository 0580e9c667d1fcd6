#include "firmware/Catalogue.h"

#include "link/DeviceRecord.h"
#include "link/ProbeModels.h"

#include "models/CatalogueIncludes.inc"

// Constant-initialised, so other static objects may look rows up safely. The rows, in catalogue
// order, come from firmware/models.csv.
constinit const std::array<FirmwareCatalogueEntry, probeModels.size()> FirmwareCatalogue{{
#include "models/CatalogueRows.inc"
}};

std::span<const FirmwareCatalogueEntry> firmwareCatalogue()
{
    return FirmwareCatalogue;
}

const FirmwareCatalogueEntry* catalogueEntryFor(const DeviceRecord& device)
{
    const ProbeModel* model = supportedModelFor(device.productId, device.serialNumber);
    return model ? &FirmwareCatalogue[model->catalogueRow] : nullptr;
}
