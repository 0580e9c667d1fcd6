#include "platform/Platform.h"

namespace platform {
namespace {

Services& current()
{
    static Services services = nativeServices();
    return services;
}

} // namespace

Clock& clock() { return *current().clock; }
PipeFiles& pipeFiles() { return *current().pipeFiles; }
DeviceDatabase& deviceDatabase() { return *current().deviceDatabase; }
GenericUsb& genericUsb() { return *current().genericUsb; }
DynamicLibraries& dynamicLibraries() { return *current().dynamicLibraries; }
Rights& rights() { return *current().rights; }
DeviceConfiguration& deviceConfiguration() { return *current().deviceConfiguration; }

ScopedServices::ScopedServices(const Services& replacement) : previous_(current())
{
    Services& now = current();
    if (replacement.clock)
        now.clock = replacement.clock;
    if (replacement.pipeFiles)
        now.pipeFiles = replacement.pipeFiles;
    if (replacement.deviceDatabase)
        now.deviceDatabase = replacement.deviceDatabase;
    if (replacement.genericUsb)
        now.genericUsb = replacement.genericUsb;
    if (replacement.dynamicLibraries)
        now.dynamicLibraries = replacement.dynamicLibraries;
    if (replacement.rights)
        now.rights = replacement.rights;
    if (replacement.deviceConfiguration)
        now.deviceConfiguration = replacement.deviceConfiguration;
}

ScopedServices::~ScopedServices() { current() = previous_; }

} // namespace platform
