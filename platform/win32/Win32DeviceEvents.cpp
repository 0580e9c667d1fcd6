/*
 * Subscribes to the system's notices of USB device interfaces coming and going and turns them into
 * counts a reader can wait for. subscribe loads the library, resolves both entry points and starts
 * a stream, which is handed out only once its registration holds. The system's threads add to two
 * atomic counters and raise a signal; the reader waits on that signal and calls drain to take the
 * counts.
 */
#include "platform/win32/Win32DeviceEvents.h"

#include "platform/DeviceDatabase.h"
#include "platform/WakeSignal.h"
#include "platform/win32/UniqueModule.h"

#include <atomic>
#include <cstring>

namespace platform::win32 {
namespace {

GUID windowsGuid(const Guid& guid)
{
    GUID out{};
    out.Data1 = guid.data1;
    out.Data2 = guid.data2;
    out.Data3 = guid.data3;
    std::memcpy(out.Data4, guid.data4.data(), sizeof out.Data4);
    return out;
}

// Counts what the system's callback reports, on its threads, and raises the signal after it.
class Win32EventStream final : public DeviceEventStream {
public:
    Win32EventStream(UniqueModule module, cm::UnregisterNotification unregister)
        : module_(std::move(module)), unregister_(unregister)
    {
    }

    ~Win32EventStream() override
    {
        // Waits for a callback under way, so none touches this object once it is gone.
        if (notification_)
            unregister_(notification_);
    }

    Win32EventStream(const Win32EventStream&) = delete;
    Win32EventStream& operator=(const Win32EventStream&) = delete;

    bool start(cm::RegisterNotification registerNotification)
    {
        // Checked before registering, since the callback raises this signal and may run before the
        // registration call has even returned.
        if (!signal_.valid())
            return false;
        cm::NotifyFilter filter{};
        filter.size = sizeof filter;
        filter.filterType = cm::filterDeviceInterface;
        filter.u.interfaceClass = windowsGuid(guidDevinterfaceUsbDevice);
        cm::Notification notification = nullptr;
        // The system keeps this raw pointer, so the object must stay at one address until it is
        // unregistered. On failure notification_ stays null and the destructor has nothing to
        // undo.
        if (registerNotification(&filter, this, &Win32EventStream::callback, &notification) != cm::success)
            return false;
        notification_ = notification;
        return notification_ != nullptr;
    }

    EventWaitable waitable() const override { return signal_.waitable(); }

    DeviceChanges drain() override
    {
        // Lowered before the counts are taken: a change counted meanwhile raises it again.
        signal_.lower();
        // Each exchange reads and zeroes in one step, so no count is lost. A change landing
        // between the lowering and the exchange is returned now yet leaves the signal raised, so
        // the next drain may give {0, 0}.
        return {arrivals_.exchange(0), removals_.exchange(0)};
    }

    bool wait(std::uint32_t timeoutMs) override { return signal_.wait(timeoutMs); }

private:
    static DWORD CALLBACK callback(cm::Notification, void* context, std::int32_t action, const void*, DWORD)
    {
        auto* stream = static_cast<Win32EventStream*>(context);
        // Other actions neither count nor wake the reader.
        if (action == cm::actionInterfaceArrival)
            ++stream->arrivals_;
        else if (action == cm::actionInterfaceRemoval)
            ++stream->removals_;
        else
            return ERROR_SUCCESS;
        stream->signal_.raise();
        return ERROR_SUCCESS;
    }

    // Holds the code unregister_ points to, so it must outlive the destructor's call to it.
    UniqueModule module_;
    cm::UnregisterNotification unregister_;
    cm::Notification notification_ = nullptr;
    WakeSignal signal_;
    std::atomic<std::uint32_t> arrivals_{0};
    std::atomic<std::uint32_t> removals_{0};
};

} // namespace

std::unique_ptr<DeviceEventStream> Win32DeviceEvents::subscribe()
{
    UniqueModule module(LoadLibraryA(moduleName_.c_str()));
    if (!module)
        return nullptr;
    auto registerNotification = resolveEntryPoint<cm::RegisterNotification>(module.get(), cm::registerName);
    auto unregister = resolveEntryPoint<cm::UnregisterNotification>(module.get(), cm::unregisterName);
    if (!registerNotification || !unregister)
        return nullptr;
    auto stream = std::make_unique<Win32EventStream>(std::move(module), unregister);
    if (!stream->start(registerNotification))
        return nullptr;
    return stream;
}

} // namespace platform::win32
