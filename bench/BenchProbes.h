#pragma once

#include "firmware/Catalogue.h"
#include "link/HException.h"
#include "sim/SampleProbes.h"
#include "sim/VirtualWorld.h"
#include "update/ProbeSession.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace bench {

// One probe of every catalogued model, in catalogue order.
using Model = sim::SampleProbe;
inline constexpr const auto& models = sim::sampleProbes;

// What the window does from the moment it sees the probe: opens the link, reads the loader
// information, and on Install runs the installation procedure. Throws when the image did not land.
inline void installCarriedImage(sim::VirtualDevice& device)
{
    ProbeChoice choice = chooseProbe(attachedProbes());
    if (choice.situation != ProbeSituation::Ready)
        throw std::runtime_error("expected one supported probe");
    const FirmwareCatalogueEntry& entry = *choice.entry;
    {
        ProbeSession session(choice.device, entry);
        session.install(nullptr);
    }
    if (!device.probe()->holdsImage(entry.loadAddress, {entry.image, entry.imageLength}))
        throw std::runtime_error("the image did not land");
}

// installCarriedImage, a failure ending the benchmark's run with its message instead of a figure.
inline void installOrSkip(benchmark::State& state, sim::VirtualDevice& device)
{
    try {
        installCarriedImage(device);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    } catch (const HException& error) {
        state.SkipWithError(error.message().c_str());
    }
}

} // namespace bench
