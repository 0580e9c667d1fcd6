#include "firmware/Catalogue.h"

#include "heronImage.h"
#include "heronNotes.h"
#include "link/DeviceRecord.h"
#include "link/ProbeModels.h"
#include "ploverImage.h"
#include "ploverNotes.h"
#include "tallisImage.h"
#include "tallisNotes.h"
#include "wrenImage.h"
#include "wrenNotes.h"

// Constant-initialised, so other static objects may look rows up safely.
constinit const std::array<FirmwareCatalogueEntry, 4> FirmwareCatalogue{{
    {"Quorvex Tallis", 0x2000, embedded::tallisImage, embedded::tallisImageLength,
     embedded::tallisNotes, embedded::tallisNotesLength, modelOfCatalogueRow(0).reopensAfterConnect},
    {"Quorvex Wren", 0x6000, embedded::wrenImage, embedded::wrenImageLength, embedded::wrenNotes,
     embedded::wrenNotesLength, modelOfCatalogueRow(1).reopensAfterConnect},
    {"Quorvex Heron", 0x6000, embedded::heronImage, embedded::heronImageLength,
     embedded::heronNotes, embedded::heronNotesLength, modelOfCatalogueRow(2).reopensAfterConnect},
    {"Quorvex Plover", 0x2000, embedded::ploverImage, embedded::ploverImageLength,
     embedded::ploverNotes, embedded::ploverNotesLength, modelOfCatalogueRow(3).reopensAfterConnect},
}};

// With every row served above, as many models as rows leaves no row served twice.
static_assert(probeModels.size() == std::tuple_size_v<decltype(FirmwareCatalogue)>);

std::span<const FirmwareCatalogueEntry> firmwareCatalogue()
{
    return FirmwareCatalogue;
}

const FirmwareCatalogueEntry* catalogueEntryFor(const DeviceRecord& device)
{
    const ProbeModel* model = supportedModelFor(device.productId, device.serialNumber);
    return model ? &FirmwareCatalogue[model->catalogueRow] : nullptr;
}
