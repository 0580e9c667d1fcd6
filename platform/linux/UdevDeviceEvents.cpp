#include "platform/linux/UdevDeviceEvents.h"

#include "platform/linux/UdevUsbDevices.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <poll.h>

namespace platform::linux_backend {
namespace {

struct UnrefMonitor {
    void operator()(udev_monitor* monitor) const { udev_monitor_unref(monitor); }
};
using MonitorPtr = std::unique_ptr<udev_monitor, UnrefMonitor>;

class UdevEventStream final : public DeviceEventStream {
public:
    UdevEventStream(UdevPtr context, MonitorPtr monitor)
        : context_(std::move(context)), monitor_(std::move(monitor)), fd_(udev_monitor_get_fd(monitor_.get()))
    {
    }

    EventWaitable waitable() const override { return fd_; }

    DeviceChanges drain() override
    {
        DeviceChanges changes;
        // The monitor's socket does not block: a null device ends what waits now. A message the
        // monitor drops (another sender's, a filtered one) ends it too; the socket stays
        // readable then and the next drain goes on.
        while (UdevDevicePtr device{udev_monitor_receive_device(monitor_.get())}) {
            const std::string_view action = udevText(udev_device_get_action(device.get()));
            if (action == "add")
                ++changes.arrivals;
            else if (action == "remove")
                ++changes.removals;
        }
        return changes;
    }

    bool wait(std::uint32_t timeoutMs) override
    {
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::clamp<long long>(ceil<milliseconds>(deadline - steady_clock::now()).count(), 0,
                                                    std::numeric_limits<int>::max());
            pollfd watched{fd_, POLLIN, 0};
            const int ready = poll(&watched, 1, static_cast<int>(left));
            if (ready > 0)
                return true;
            if (ready == 0 || errno != EINTR || left == 0)
                return false;
        }
    }

private:
    UdevPtr context_;
    MonitorPtr monitor_;
    int fd_;
};

} // namespace

std::unique_ptr<DeviceEventStream> UdevDeviceEvents::subscribe()
{
    UdevPtr context(udev_new());
    if (!context)
        return nullptr;
    // "udev": the daemon's messages, sent after its rules; the kernel's own come before them.
    MonitorPtr monitor(udev_monitor_new_from_netlink(context.get(), "udev"));
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0 || udev_monitor_get_fd(monitor.get()) < 0)
        return nullptr;
    return std::make_unique<UdevEventStream>(std::move(context), std::move(monitor));
}

} // namespace platform::linux_backend
