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

ScopedServices::ScopedServices(const Services& replacement) : previous_(current())
{
    Services& now = current();
    if (replacement.clock)
        now.clock = replacement.clock;
    if (replacement.pipeFiles)
        now.pipeFiles = replacement.pipeFiles;
    if (replacement.deviceDatabase)
        now.deviceDatabase = replacement.deviceDatabase;
}

ScopedServices::~ScopedServices() { current() = previous_; }

} // namespace platform
