#pragma once

#include "firmware/Catalogue.h"
#include "link/DeviceRecord.h"

#include <functional>

// Where the updater looks an attached probe's model up: the built-in catalogue, unless a test has
// put rows of its own in its place (an unsound carried image, say).
using ModelLookup = std::function<const FirmwareCatalogueEntry*(const DeviceRecord& device)>;

// The catalogue row of the probe's model, or null when the model is not supported.
const FirmwareCatalogueEntry* modelEntryFor(const DeviceRecord& device);

// Serves `lookup` instead of the catalogue for the life of this object.
class ScopedModelLookup {
public:
    explicit ScopedModelLookup(ModelLookup lookup);
    ~ScopedModelLookup();
    ScopedModelLookup(const ScopedModelLookup&) = delete;
    ScopedModelLookup& operator=(const ScopedModelLookup&) = delete;

private:
    ModelLookup previous_;
};
