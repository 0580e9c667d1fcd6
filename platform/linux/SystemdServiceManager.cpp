// The service manager on Linux: systemd's, through libsystemd.
#include "platform/ServiceManager.h"

#include <systemd/sd-daemon.h>

namespace platform {

void notifyServiceManager(const std::string& state)
{
    // Keeps NOTIFY_SOCKET for the notices to come; a failure to send changes nothing for the
    // program, which goes on as it would without a manager.
    (void)sd_notify(0, state.c_str());
}

std::uint64_t serviceWatchdogMicroseconds()
{
    std::uint64_t usec = 0;
    return sd_watchdog_enabled(0, &usec) > 0 ? usec : 0;
}

} // namespace platform
