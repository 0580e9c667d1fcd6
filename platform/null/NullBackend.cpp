// The native backend where the system has no probe access of ours: it lists nothing and opens
// nothing, so the program starts and reports that no device is connected. No library loads, no
// user is an administrator, there is no device to configure and no device comes or goes.
#include "platform/Platform.h"
#include "platform/null/Unavailable.h"

namespace platform {
namespace {

class NoPipeFiles final : public PipeFiles {
public:
    PipeOpenResult open(const std::string&) override { return {nullptr, OpenFailure::Other}; }
};

class NoDeviceDatabase final : public DeviceDatabase {
public:
    bool bind() override { return true; }
    std::unique_ptr<InterfaceSet> presentInterfaces(const Guid&) override { return nullptr; }
};

} // namespace

Services nativeServices()
{
    static RealClock clock;
    static NoPipeFiles pipes;
    static NoDeviceDatabase devices;
    return {&clock,
            &pipes,
            &devices,
            &unavailableGenericUsb(),
            &unavailableDynamicLibraries(),
            &unavailableRights(),
            &unavailableDeviceConfiguration(),
            &unavailableDeviceEvents()};
}

} // namespace platform
