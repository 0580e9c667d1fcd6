#pragma once

#include "platform/linux/ClaimedDevice.h"

#include <cstdint>

namespace platform::linux_backend {

// Sends one control request with no data stage and waits for it, at most about `timeoutMs`
// (libusb ends the transfer then) plus one cancellation bound. Asynchronous underneath: its
// completion is handed from the thread that handles the context's events through an atomic step,
// where libusb's synchronous call signals it through a plain flag and frees the transfer while
// that thread may still be finishing with it. A transfer libusb still holds after the cancellation
// stays allocated, and its callback frees it. True when the device accepted the request.
bool sendControlRequest(ClaimedDevice& device, std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                        std::uint16_t index, std::uint32_t timeoutMs);

} // namespace platform::linux_backend
