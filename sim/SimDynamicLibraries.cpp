#include "sim/SimDynamicLibraries.h"

#include "sim/VirtualLibusb.h"
#include "sim/VirtualWorld.h"

#include <algorithm>
#include <iterator>

namespace sim {

std::unique_ptr<platform::DynamicLibrary> SimDynamicLibraries::load(const std::string& name)
{
    requests_.push_back(name);
    const bool libusb = std::find(std::begin(libusbNames), std::end(libusbNames), name) != std::end(libusbNames);
    if (!libusb || libusbMissing_)
        return nullptr;
    // entryPoint() is static and gets no world, so this world's libusb is made current first.
    world_.libusb().makeCurrent();
    return std::make_unique<SimLibrary>(world_, *this);
}

SimLibrary::SimLibrary(VirtualWorld& world, const SimDynamicLibraries& libraries) : world_(world), libraries_(libraries)
{
    ++world_.handles_.libraries;
}

SimLibrary::~SimLibrary() { --world_.handles_.libraries; }

platform::EntryPoint SimLibrary::resolve(const std::string& name)
{
    if (libraries_.removedEntryPoints().contains(name))
        return nullptr;
    return Libusb0Library::entryPoint(name);
}

} // namespace sim
