/*
 * Sends model lookups to a process-wide replacement when one is set, otherwise to the built-in
 * catalogue; each scoped object restores what it displaced, so nested ones must end in reverse
 * order.
 */
#include "update/ModelCatalogue.h"

namespace {

ModelLookup& currentLookup()
{
    static ModelLookup lookup;
    return lookup;
}

} // namespace

const FirmwareCatalogueEntry* modelEntryFor(const DeviceRecord& device)
{
    const ModelLookup& lookup = currentLookup();
    return lookup ? lookup(device) : catalogueEntryFor(device);
}

ScopedModelLookup::ScopedModelLookup(ModelLookup lookup) : previous_(std::move(currentLookup()))
{
    currentLookup() = std::move(lookup);
}

ScopedModelLookup::~ScopedModelLookup() { currentLookup() = std::move(previous_); }
