#pragma once

#include "link/ProbeModels.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// A unit of a catalogued model as the demo, the command line's virtual mode and the benchmarks
// plug it in.
struct SampleProbe {
    const char* name; // the model's short name, in lower case
    std::size_t catalogueRow;
    std::uint16_t productId;
    const char* serial;
};

// One unit of every catalogued model, in catalogue order (from firmware/models.csv).
inline constexpr std::array sampleProbes = std::to_array<SampleProbe>({
#include "models/SampleProbeRows.inc"
});

// Each is a supported unit of the model whose firmware is in its row.
static_assert(std::ranges::all_of(sampleProbes, [](const SampleProbe& sample) {
    return std::ranges::any_of(probeModels, [&](const ProbeModel& model) {
        return model.productId == sample.productId && model.catalogueRow == sample.catalogueRow &&
               std::string_view(sample.serial) >= model.firstSerial;
    });
}));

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

// The short names of the sample probes for a sentence: "tallis, wren, heron or plover".
std::string sampleProbeNames();

} // namespace sim
