#pragma once

#include <cstdint>
#include <memory>

struct libusb_context;

namespace platform::linux_backend {

// A libusb-1.0 context of our own. It scans no bus and watches no hot-plug events: devices are
// found through udev and reached by wrapping their usbfs node.
//
// Threads: the process has one context, shared by every device opened through it, and any
// thread may wait on it. libusb lets one waiting thread at a time handle the context's events;
// the others sleep until that thread has handled some, each then seeing its own transfer's
// completion flag. Completion callbacks therefore run on whichever thread handles events.
class UsbContext {
public:
    // The process's context, made when no one holds it; none when libusb cannot be initialised.
    static std::shared_ptr<UsbContext> shared();

    ~UsbContext();
    UsbContext(const UsbContext&) = delete;
    UsbContext& operator=(const UsbContext&) = delete;

    libusb_context* get() const { return context_; }

    // Runs libusb's event handling on this thread, or waits for the thread that does, until
    // `completed` becomes non-zero or about `timeoutMs` have passed (at least one non-blocking
    // pass). `completed` is set by a completion callback, read and written atomically. False when
    // event handling failed.
    bool handleEventsUntil(int& completed, std::uint32_t timeoutMs);

private:
    explicit UsbContext(libusb_context* context) : context_(context) {}
    static std::shared_ptr<UsbContext> create();

    libusb_context* context_;
};

} // namespace platform::linux_backend
