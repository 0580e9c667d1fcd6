#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// What sets each probe model apart, one row per product number. Discovery, the link factory, the
// firmware catalogue, the virtual probes and the demo read a model's facts here and nowhere else.

// The vendor number of every probe of the family.
inline constexpr std::uint16_t quorvexVendorId = 0x7A11;

// Every probe of the family has this much memory from address 0; the configuration checks that
// each model's image fits in it at its load address.
inline constexpr std::uint32_t probeMemorySize =
#include "models/ProbeMemorySize.inc"
    ;

struct ProbeModel {
    std::uint16_t productId;
    std::size_t catalogueRow;      // the row of its firmware in the catalogue
    std::string_view firstSerial;  // units whose serial number sorts before it are of an older
                                   // generation, which is not supported; empty: every unit is
    bool ftdiBridge;               // reaches the host through an FTDI bridge chip
    bool pseudoZlp;                // its link over the maker's driver ends transfers with the
                                   // pseudo zero-length packet
    bool reopensAfterConnect;      // re-enumerates when its application hands over to the loader
    std::string_view key;          // its short name, as firmware packages and --virtual name it
    std::uint32_t securityFloor;   // firmware packages of a lower security version are refused
};

// One row per model of firmware/models.csv, in its order.
inline constexpr std::array probeModels = std::to_array<ProbeModel>({
#include "models/ProbeModelRows.inc"
});

// The model of a product number, or null for a product the family does not have.
constexpr const ProbeModel* probeModelFor(std::uint16_t productId)
{
    for (const ProbeModel& model : probeModels)
        if (model.productId == productId)
            return &model;
    return nullptr;
}

// The model of one unit, or null when its product is unknown or the unit is of an older
// generation than its model.
constexpr const ProbeModel* supportedModelFor(std::uint16_t productId, std::string_view serialNumber)
{
    const ProbeModel* model = probeModelFor(productId);
    // Byte-wise text order: std::char_traits<char> compares characters as unsigned.
    return model && serialNumber >= model->firstSerial ? model : nullptr;
}

// The model whose firmware is in a catalogue row; a row no model has does not compile.
consteval const ProbeModel& modelOfCatalogueRow(std::size_t row)
{
    for (const ProbeModel& model : probeModels)
        if (model.catalogueRow == row)
            return model;
    throw "no model has its firmware in this catalogue row";
}
