#pragma once

#include "platform/DynamicLibraries.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sim {

class VirtualWorld;

// The world's libraries: the virtual libusb 0.1 under the library names it has on Windows and
// on Linux ("libusb0.dll", "libusb-0.1.so.4"); any other name does not load. Each load is a
// handle of its own.
class SimDynamicLibraries final : public platform::DynamicLibraries {
public:
    static constexpr const char* libusbNames[] = {"libusb0.dll", "libusb-0.1.so.4"};

    explicit SimDynamicLibraries(VirtualWorld& world) : world_(world) {}

    std::unique_ptr<platform::DynamicLibrary> load(const std::string& name) override;

    // The virtual libusb is not installed: loading it fails.
    void setLibusbMissing(bool missing) { libusbMissing_ = missing; }
    // The virtual libusb lacks this entry point.
    void removeEntryPoint(const std::string& name) { removed_.insert(name); }
    const std::set<std::string>& removedEntryPoints() const { return removed_; }

    // Every load asked for, in order, refused or not.
    const std::vector<std::string>& loadRequests() const { return requests_; }

private:
    VirtualWorld& world_;
    bool libusbMissing_ = false;
    std::set<std::string> removed_;
    std::vector<std::string> requests_;
};

class SimLibrary final : public platform::DynamicLibrary {
public:
    SimLibrary(VirtualWorld& world, const SimDynamicLibraries& libraries);
    ~SimLibrary() override;
    SimLibrary(const SimLibrary&) = delete;
    SimLibrary& operator=(const SimLibrary&) = delete;

    platform::EntryPoint resolve(const std::string& name) override;

private:
    VirtualWorld& world_;
    const SimDynamicLibraries& libraries_;
};

} // namespace sim
