#include "firmware/Catalogue.h"

#include "heronImage.h"
#include "heronNotes.h"
#include "link/DeviceRecord.h"
#include "ploverImage.h"
#include "ploverNotes.h"
#include "tallisImage.h"
#include "tallisNotes.h"
#include "wrenImage.h"
#include "wrenNotes.h"

// Constant-initialised, so other static objects may look rows up safely.
constinit const std::array<FirmwareCatalogueEntry, 4> FirmwareCatalogue{{
    {"Quorvex Tallis", 0x2000, embedded::tallisImage, embedded::tallisImageLength,
     embedded::tallisNotes, embedded::tallisNotesLength, false},
    {"Quorvex Wren", 0x6000, embedded::wrenImage, embedded::wrenImageLength, embedded::wrenNotes,
     embedded::wrenNotesLength, true},
    {"Quorvex Heron", 0x6000, embedded::heronImage, embedded::heronImageLength,
     embedded::heronNotes, embedded::heronNotesLength, true},
    {"Quorvex Plover", 0x2000, embedded::ploverImage, embedded::ploverImageLength,
     embedded::ploverNotes, embedded::ploverNotesLength, false},
}};

namespace {
// Product 4 covers two generations; only serial numbers from this one on are the Wren.
constexpr std::string_view firstWrenSerial = "04020000";
} // namespace

std::span<const FirmwareCatalogueEntry> firmwareCatalogue()
{
    return FirmwareCatalogue;
}

const FirmwareCatalogueEntry* catalogueEntryFor(const DeviceRecord& device)
{
    switch (device.productId) {
    case 3:
        return &FirmwareCatalogue[0];
    case 4:
        // Byte-wise text order: std::char_traits<char> compares characters as unsigned.
        if (std::string_view(device.serialNumber) >= firstWrenSerial)
            return &FirmwareCatalogue[1];
        return nullptr;
    case 5:
        return &FirmwareCatalogue[3];
    case 16:
        return &FirmwareCatalogue[2];
    default:
        return nullptr;
    }
}
