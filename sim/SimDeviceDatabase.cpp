/*
 * Answers device queries from the virtual world under the world's lock. A listing is copied, with
 * the indices to skip, into a SimInterfaceSet, whose entry calls then need neither the lock nor
 * the world.
 */
#include "sim/SimDeviceDatabase.h"

#include "sim/VirtualWorld.h"

namespace sim {

bool SimDeviceDatabase::bind()
{
    const WorldGuard guard(world_.lock_);
    ++world_.bindCalls_;
    return !world_.bindFails_;
}

std::unique_ptr<platform::InterfaceSet> SimDeviceDatabase::presentInterfaces(const platform::Guid& interfaceClass)
{
    const WorldGuard guard(world_.lock_);
    // Lets what is already due happen first, so that the listing shows it.
    world_.settle();
    if (world_.noInterfaceSet_)
        return nullptr;
    std::vector<InterfaceEntry> entries;
    // Any other interface class gives an empty set, not null.
    if (interfaceClass == platform::guidDevinterfaceUsbDevice)
        entries = world_.listing();
    return std::make_unique<SimInterfaceSet>(world_, std::move(entries), world_.skippedIndices_);
}

std::string SimDeviceDatabase::usbPath(const std::string& devicePath)
{
    const WorldGuard guard(world_.lock_);
    return world_.usbPath(devicePath);
}

SimInterfaceSet::SimInterfaceSet(VirtualWorld& world, std::vector<InterfaceEntry> entries, std::set<std::uint32_t> skipped)
    : world_(world), entries_(std::move(entries)), skipped_(std::move(skipped))
{
    // presentInterfaces holds the lock while it builds the set; the destructor has to take it
    // itself.
    ++world_.handles_.interfaceSets;
}

SimInterfaceSet::~SimInterfaceSet()
{
    const WorldGuard guard(world_.lock_);
    --world_.handles_.interfaceSets;
}

platform::InterfaceSet::Status SimInterfaceSet::entry(std::uint32_t index, InterfaceEntry& entry)
{
    if (index >= entries_.size())
        return Status::NoMoreItems;
    if (skipped_.contains(index))
        return Status::Skipped;
    entry = entries_[index];
    return Status::Ok;
}

} // namespace sim
