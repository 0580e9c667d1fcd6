/*
 * Makes, shares and ends a libusb context, and runs its event loop for callers waiting on a
 * transfer. shared() hands every caller the same context for as long as one of them holds it,
 * calling create() when none does. The destructor ends the context when the last holder lets go.
 */
#include "platform/linux/UsbContext.h"

#include <libusb.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace platform::linux_backend {

std::shared_ptr<UsbContext> UsbContext::create()
{
    // Applies to contexts made after it; without it libusb would enumerate every bus itself.
    libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY);
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS)
        return nullptr;
    return std::shared_ptr<UsbContext>(new UsbContext(context));
}

std::shared_ptr<UsbContext> UsbContext::shared()
{
    static std::mutex mutex;
    // Weak, so this cache does not keep the context alive; after a failed create() it stays empty
    // and the next call tries again.
    static std::weak_ptr<UsbContext> current;
    const std::lock_guard<std::mutex> guard(mutex);
    std::shared_ptr<UsbContext> context = current.lock();
    if (!context) {
        context = create();
        current = context;
    }
    return context;
}

UsbContext::~UsbContext() { libusb_exit(context_); }

bool UsbContext::handleEventsUntil(int& completed, std::uint32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() < 0)
            left = std::chrono::microseconds(0);
        // With 1500 ms left, 1500000 microseconds split into 1 second and 500000 microseconds.
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(left.count() / 1000000);
        tv.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
        int rc = libusb_handle_events_timeout_completed(context_, &tv, &completed);
        if (rc != LIBUSB_SUCCESS && rc != LIBUSB_ERROR_INTERRUPTED)
            return false;
    } while (!std::atomic_ref<int>(completed).load(std::memory_order_acquire) && Clock::now() < deadline);
    // True after a time-out as well, so the caller has to look at `completed` itself.
    return true;
}

} // namespace platform::linux_backend
