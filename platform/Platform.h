#pragma once

#include "platform/Clock.h"
#include "platform/DeviceConfiguration.h"
#include "platform/DeviceDatabase.h"
#include "platform/DeviceEvents.h"
#include "platform/DynamicLibraries.h"
#include "platform/GenericUsb.h"
#include "platform/PipeFiles.h"
#include "platform/Rights.h"

namespace platform {

// The operating-system services the links stand on. The process-wide set defaults to the
// native backend; a test or the demo replaces it for a scope with ScopedServices.
struct Services {
    Clock* clock = nullptr;
    PipeFiles* pipeFiles = nullptr;
    DeviceDatabase* deviceDatabase = nullptr;
    GenericUsb* genericUsb = nullptr;
    DynamicLibraries* dynamicLibraries = nullptr;
    Rights* rights = nullptr;
    DeviceConfiguration* deviceConfiguration = nullptr;
    DeviceEvents* deviceEvents = nullptr;
};

Clock& clock();
PipeFiles& pipeFiles();
DeviceDatabase& deviceDatabase();
GenericUsb& genericUsb();
DynamicLibraries& dynamicLibraries();
Rights& rights();
DeviceConfiguration& deviceConfiguration();
DeviceEvents& deviceEvents();

// The native backend's services, made on first use and kept for the life of the process.
Services nativeServices();

// Replaces the services it is given (null members keep the current ones) until destroyed, then
// restores what was there. Overrides nest; destroy them in reverse order.
class ScopedServices {
public:
    explicit ScopedServices(const Services& replacement);
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    Services previous_;
};

} // namespace platform
