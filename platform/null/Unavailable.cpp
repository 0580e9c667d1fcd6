#include "platform/null/Unavailable.h"

namespace platform {
namespace {

class NoGenericUsb final : public GenericUsb {
public:
    GenericUsbOpenResult open(const std::string&) override { return {nullptr, GenericUsbFailure::Device}; }
};

class NoDynamicLibraries final : public DynamicLibraries {
public:
    std::unique_ptr<DynamicLibrary> load(const std::string&) override { return nullptr; }
};

class NoRights final : public Rights {
public:
    std::optional<std::uint32_t> versionPlatformId() override { return std::nullopt; }
    bool userIsAdministrator() override { return false; }
};

// A set without devices: there is nothing to configure, which is not a failure.
class EmptyUsbDeviceSet final : public UsbDeviceSet {
public:
    bool device(std::uint32_t) override { return false; }
    PropertyRead readProperty(std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t) override { return {}; }
    bool writeProperty(std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t) override { return false; }
    bool setClassInstallParams(std::uint32_t, const PropertyChangeRequest&) override { return false; }
    bool callClassInstaller(std::uint32_t, std::uint32_t) override { return false; }
};

class NoDeviceConfiguration final : public DeviceConfiguration {
public:
    std::unique_ptr<UsbDeviceSet> presentUsbDevices() override { return std::make_unique<EmptyUsbDeviceSet>(); }
};

// Callers list on their own schedule.
class NoDeviceEvents final : public DeviceEvents {
public:
    std::unique_ptr<DeviceEventStream> subscribe() override { return nullptr; }
};

} // namespace

GenericUsb& unavailableGenericUsb()
{
    static NoGenericUsb service;
    return service;
}

DynamicLibraries& unavailableDynamicLibraries()
{
    static NoDynamicLibraries service;
    return service;
}

Rights& unavailableRights()
{
    static NoRights service;
    return service;
}

DeviceConfiguration& unavailableDeviceConfiguration()
{
    static NoDeviceConfiguration service;
    return service;
}

DeviceEvents& unavailableDeviceEvents()
{
    static NoDeviceEvents service;
    return service;
}

} // namespace platform
