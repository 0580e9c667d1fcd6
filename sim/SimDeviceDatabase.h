/*
 * Declares the simulated device database and the listings it hands out, each of which owns its
 * entries.
 */
#pragma once

#include "platform/DeviceDatabase.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace sim {

class VirtualWorld;

// The device database of the world: a snapshot of the attached devices per listing.
class SimDeviceDatabase final : public platform::DeviceDatabase {
public:
    explicit SimDeviceDatabase(VirtualWorld& world) : world_(world) {}

    bool bind() override;
    std::unique_ptr<platform::InterfaceSet> presentInterfaces(const platform::Guid& interfaceClass) override;
    std::string usbPath(const std::string& devicePath) override;

private:
    VirtualWorld& world_;
};

// The world reference serves to count the open sets, and the destructor uses it, so the world must
// outlive every set.
class SimInterfaceSet final : public platform::InterfaceSet {
public:
    SimInterfaceSet(VirtualWorld& world, std::vector<InterfaceEntry> entries, std::set<std::uint32_t> skipped);
    ~SimInterfaceSet() override;
    // A copy would lower the count on destruction without having raised it.
    SimInterfaceSet(const SimInterfaceSet&) = delete;
    SimInterfaceSet& operator=(const SimInterfaceSet&) = delete;

    Status entry(std::uint32_t index, InterfaceEntry& entry) override;

private:
    VirtualWorld& world_;
    std::vector<InterfaceEntry> entries_;
    // Positions in entries_ that report Skipped; they stay in the numbering, so later entries keep
    // their index.
    std::set<std::uint32_t> skipped_;
};

} // namespace sim
