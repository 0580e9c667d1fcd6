#include "platform/linux/UdevDeviceEvents.h"

#include "platform/linux/UdevLock.h"
#include "platform/linux/UdevUsbDevices.h"
#include "platform/WakeSignal.h"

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

    ~UdevEventStream() override
    {
        const std::lock_guard<std::mutex> guard(udevMutex());
        monitor_.reset();
        context_.reset();
    }

    UdevEventStream(const UdevEventStream&) = delete;
    UdevEventStream& operator=(const UdevEventStream&) = delete;

    EventWaitable waitable() const override { return fd_; }

    DeviceChanges drain() override
    {
        const std::lock_guard<std::mutex> guard(udevMutex());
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

    bool wait(std::uint32_t timeoutMs) override { return waitReadable(fd_, timeoutMs); }

private:
    UdevPtr context_;
    MonitorPtr monitor_;
    int fd_;
};

} // namespace

std::unique_ptr<DeviceEventStream> UdevDeviceEvents::subscribe()
{
    const std::lock_guard<std::mutex> guard(udevMutex());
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
