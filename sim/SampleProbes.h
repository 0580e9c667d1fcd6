#pragma once

#include "link/ProbeModels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

// A unit of a catalogued model as the demo, the command line's virtual mode and the benchmarks
// plug it in.
struct SampleProbe {
    const char* name; // the model's short name, in lower case
    std::size_t catalogueRow;
    std::uint16_t productId;
    const char* serial;
};

// One unit of every catalogued model, in catalogue order.
inline constexpr std::array<SampleProbe, 4> sampleProbes{{
    {"tallis", 0, modelOfCatalogueRow(0).productId, "T0000301"},
    {"wren", 1, modelOfCatalogueRow(1).productId, "04020017"},
    {"heron", 2, modelOfCatalogueRow(2).productId, "H0001601"},
    {"plover", 3, modelOfCatalogueRow(3).productId, "P0000501"},
}};

// The sample unit of a product's model, or null.
constexpr const SampleProbe* sampleProbeFor(std::uint16_t productId)
{
    for (const SampleProbe& sample : sampleProbes)
        if (sample.productId == productId)
            return &sample;
    return nullptr;
}

// The serial number after `serial`, so that a further unit gets one of its own: the trailing
// digits counted up, and a "1" appended when they run out (or there are none).
std::string nextSerial(std::string serial);

} // namespace sim
