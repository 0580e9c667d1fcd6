#pragma once

#include "link/ProbeModels.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

struct DeviceRecord;

// One supported probe model and the firmware the program carries for it.
struct FirmwareCatalogueEntry {
    std::string_view modelName;
    std::uint32_t loadAddress = 0;        // where the image, header included, goes in the probe
    const std::uint8_t* image = nullptr;
    std::uint32_t imageLength = 0;        // header included
    const char* releaseNotes = nullptr;   // not zero-terminated; may be null
    std::uint32_t releaseNotesLength = 0;
    bool reopensAfterConnect = false;     // the probe re-enumerates when it enters its loader
};

extern const std::array<FirmwareCatalogueEntry, probeModels.size()> FirmwareCatalogue;

// The rows of FirmwareCatalogue, in order.
std::span<const FirmwareCatalogueEntry> firmwareCatalogue();

// The row for an attached probe, or null when the model is not supported.
const FirmwareCatalogueEntry* catalogueEntryFor(const DeviceRecord& device);
