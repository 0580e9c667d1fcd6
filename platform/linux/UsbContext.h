#pragma once

#include <cstdint>
#include <memory>

struct libusb_context;

namespace platform::linux_backend {

// A libusb-1.0 context of our own. It scans no bus and watches no hot-plug events: devices are
// found through udev and reached by wrapping their usbfs node.
class UsbContext {
public:
    // None when libusb cannot be initialised.
    static std::shared_ptr<UsbContext> create();

    ~UsbContext();
    UsbContext(const UsbContext&) = delete;
    UsbContext& operator=(const UsbContext&) = delete;

    libusb_context* get() const { return context_; }

    // Runs libusb's event handling on this thread until `completed` becomes non-zero or about
    // `timeoutMs` have passed (at least one non-blocking pass). False when event handling failed.
    bool handleEventsUntil(int& completed, std::uint32_t timeoutMs);

private:
    explicit UsbContext(libusb_context* context) : context_(context) {}

    libusb_context* context_;
};

} // namespace platform::linux_backend
