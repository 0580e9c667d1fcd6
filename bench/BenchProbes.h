#pragma once

#include "firmware/Catalogue.h"
#include "sim/VirtualWorld.h"
#include "update/ProbeSession.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace bench {

struct Model {
    const char* name;
    std::uint16_t productId;
    const char* serial;
    std::size_t row; // in the catalogue
};

// One probe of every catalogued model, in catalogue order.
inline constexpr std::array<Model, 4> models{{
    {"tallis", 3, "T0000301", 0},
    {"wren", 4, "04020017", 1},
    {"heron", 16, "H0001601", 2},
    {"plover", 5, "P0000501", 3},
}};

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

} // namespace bench
