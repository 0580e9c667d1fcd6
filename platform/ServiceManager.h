#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The service manager that started the program, told how it is (systemd's notify protocol):
// "READY=1", "STATUS=...", "WATCHDOG=1", "STOPPING=1". Where none listens (the program was not
// started as such a service, or the system has no such manager) a notice goes nowhere.
void notifyServiceManager(const std::string& state);

// How often the manager wants to hear that the program still lives, in microseconds: 0 when it
// does not watch.
std::uint64_t serviceWatchdogMicroseconds();

} // namespace platform
