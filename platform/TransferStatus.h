#pragma once

#include <cstdint>

namespace platform {

// How a backend saw its last transfer end, for those who record it (the session's capture): each
// backend maps its own status (libusb's, the system's error code, the virtual world's) to these.
enum class TransferStatus : std::uint8_t {
    Pending,    // not ended yet
    Completed,
    Failed,     // any other failure
    Stalled,    // the device refused it (a stall)
    DeviceGone, // the device left the bus while it was outstanding
    NoDevice,   // not started: the device is no longer there
};

} // namespace platform
