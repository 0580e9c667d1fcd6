// No service manager to tell: a system without systemd's notify protocol.
#include "platform/ServiceManager.h"

namespace platform {

void notifyServiceManager(const std::string&) {}

std::uint64_t serviceWatchdogMicroseconds() { return 0; }

} // namespace platform
