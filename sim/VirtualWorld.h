#pragma once

#include "platform/DevicePaths.h"
#include "platform/Platform.h"
#include "sim/Scheduler.h"
#include "sim/Timeline.h"
#include "sim/VirtualDevice.h"
#include "sim/VirtualProbe.h"
#include "sim/WorldLock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sim {

class SimPipeFiles;
class SimTransfer;
class SimDeviceDatabase;
class SimGenericUsb;
class SimDynamicLibraries;
class SimRights;
class SimDeviceConfiguration;
class SimDeviceEvents;
class SimEventStream;
class VirtualLibusb;

struct WorldOptions {
    bool realTime = false;   // the system's clock instead of virtual time (the demo)
    WireModel wire{};        // what each transfer costs on each device's wire; none by default
    std::uint32_t startTick = 0; // where the virtual tick count starts (to test its wrap)
    bool deviceEvents = false;   // plug and unplug notifications; off: a system that lists only
    // How device paths look: by default as on the system the program is built for.
    platform::DevicePathForm pathForm = platform::hostDevicePathForm();
};

// The default options with device-interface paths, whatever the host: paths that carry the
// serial number and double as the device's place, as on Windows.
inline WorldOptions interfacePaths()
{
    WorldOptions options;
    options.pathForm = platform::DevicePathForm::Interface;
    return options;
}

// System handles the world has given out and not yet had back.
struct HandleCounts {
    std::uint32_t pipeFiles = 0;
    std::uint32_t requests = 0;
    std::uint32_t interfaceSets = 0;
    std::uint32_t genericUsbDevices = 0;
    std::uint32_t libraries = 0;
    std::uint32_t libusbHandles = 0;
    std::uint32_t usbDeviceSets = 0;
    std::uint32_t eventStreams = 0;

    std::uint32_t total() const
    {
        return pipeFiles + requests + interfaceSets + genericUsbDevices + libraries + libusbHandles + usbDeviceSets +
               eventStreams;
    }
};

// The virtual device world: USB devices, the probes behind them, and the platform services
// (clock, pipe files, device database) that reach them. Pass services() to
// platform::ScopedServices. The world must outlive every handle it gave out.
//
// Everything happens inside the calls made on the services. On virtual time a wait for something
// that never comes lets its whole time-out pass at once; anything that takes time (wire, bridge
// latency, re-enumeration) is time on the world's clock. Sleeping on the clock lets time pass too;
// what fell due meanwhile happens at the next call into the world. Each device has a wire of its
// own: transfers to different devices do not wait for one another.
//
// Threads: on real time the clock, the pipe files, the device database and the generic USB
// driver may be used from several threads at once, one link (and so one device) per thread, and
// the test may meanwhile attach devices, unplug and plug them in and list them; one lock guards
// the world and a wait gives it up while time passes. The libraries (the virtual libusb 0.1,
// whose interface keeps process-wide bus lists), the device configuration and the settings of
// devices and probes are for one thread at a time, as is everything on virtual time, where one
// thread's wait would let time pass for all.
//
// The device database lists the attached devices in the order they came onto the bus, under
// GUID_DEVINTERFACE_USB_DEVICE only (another class gives an empty set). Listing opens nothing.
//
// Device notifications are off unless asked for, as on a system without them. When on, every
// device coming onto the bus or leaving it (attach, plug, unplug, the re-enumeration of a
// handover) is a notification to every stream subscribed at that moment.
class VirtualWorld {
public:
    explicit VirtualWorld(const WorldOptions& options = {});
    ~VirtualWorld();
    VirtualWorld(const VirtualWorld&) = delete;
    VirtualWorld& operator=(const VirtualWorld&) = delete;

    platform::Services services();
    platform::Clock& clock() { return timeline_->clock(); }
    // The virtual clock; null on real time.
    platform::VirtualClock* virtualClock();
    Nanos now()
    {
        const WorldGuard guard(lock_);
        return timeline_->now();
    }
    // Carries out what has fallen due by now (after a sleep on the clock, say).
    void settle()
    {
        const WorldGuard guard(lock_);
        scheduler_.settle();
    }
    // Runs `action` once the world's time reaches `when` (at the first call into the world from
    // then on, or on the way when something waits across it).
    void at(Nanos when, std::function<void()> action)
    {
        const WorldGuard guard(lock_);
        scheduler_.at(when, std::move(action));
    }

    // Whether the world gives plug and unplug notifications (WorldOptions::deviceEvents at
    // first); asked at each subscription, so streams subscribed before a change keep working.
    void setDeviceEvents(bool available)
    {
        const WorldGuard guard(lock_);
        deviceEvents_ = available;
    }

    // A probe with the maker's driver: instance "USB\VID_<vendor>&PID_xxxx\<serial>" (a generated
    // third segment whose second character is '&' when the serial is empty), a device path that
    // the links open "PIPE00"/"PIPE01" under, and a driver key.
    VirtualDevice& attachProbe(const ProbeConfig& config);
    // Any other USB device: listed, with no pipes to open.
    VirtualDevice& attachDevice(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial = {});
    // A listing entry exactly as given (odd identifiers for discovery), with no pipes to open.
    VirtualDevice& attachRaw(const InterfaceEntry& entry);
    // The attached devices in listing order.
    std::vector<VirtualDevice*> presentDevices();

    // Device-database behaviour.
    void setBindFails(bool fails) { bindFails_ = fails; }
    void setNoInterfaceSet(bool none) { noInterfaceSet_ = none; }
    // The listing reports this index as Skipped (its entry is lost to that listing).
    void skipListingIndex(std::uint32_t index) { skippedIndices_.insert(index); }
    std::uint32_t bindCalls() const
    {
        const WorldGuard guard(lock_);
        return bindCalls_;
    }

    // The other services: the generic USB driver over the devices' endpoints, the libraries
    // (the virtual libusb 0.1 under its library names), the user's rights and the device
    // configuration of the present devices.
    SimDynamicLibraries& libraries() { return *libraries_; }
    VirtualLibusb& libusb() { return *libusb_; }
    SimRights& rights() { return *rights_; }
    // No USB device set can be obtained.
    void setNoUsbDeviceSet(bool none) { noUsbDeviceSet_ = none; }

    // For a test that looks at devices and probes while links on other threads use them.
    WorldLock& lock() const { return lock_; }

    HandleCounts handles() const
    {
        const WorldGuard guard(lock_);
        return handles_;
    }
    std::uint32_t openHandles() const { return handles().total(); }
    // Transfers started and neither complete nor cancelled.
    std::size_t outstandingRequests() const
    {
        const WorldGuard guard(lock_);
        return scheduler_.outstanding();
    }
    // Every pipe-file open asked for, refused or not.
    std::uint64_t pipeOpenAttempts() const
    {
        const WorldGuard guard(lock_);
        return pipeOpenAttempts_;
    }
    // Transfers whose request went while the driver still held them: the world keeps them, as
    // the system keeps what it was never given back.
    std::size_t abandonedTransfers() const
    {
        const WorldGuard guard(lock_);
        return abandoned_.size();
    }

private:
    friend class VirtualDevice;
    friend class SimPipeFiles;
    friend class SimPipeFile;
    friend class SimPipeRequest;
    friend class SimTransfer;
    friend class SimDeviceDatabase;
    friend class SimInterfaceSet;
    friend class SimGenericUsb;
    friend class SimGenericUsbDevice;
    friend class SimDynamicLibraries;
    friend class SimLibrary;
    friend class VirtualLibusb;
    friend class SimDeviceConfiguration;
    friend class SimUsbDeviceSet;
    friend class SimDeviceEvents;
    friend class SimEventStream;

    VirtualDevice& addUsb(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial,
                          std::unique_ptr<VirtualProbe> probe);
    VirtualDevice& add(InterfaceEntry identity, std::unique_ptr<VirtualProbe> probe, std::string pathStem);
    VirtualDevice* findAttachedProbe(const std::string& devicePath);
    std::vector<InterfaceEntry> listing();
    std::uint64_t nextAttachOrder() { return ++attachOrder_; }
    // A device path no other device has used. Interface paths: stem, "&n" when needed, and the
    // class suffix. Usbfs nodes: the next device number on the bus; the stem is the device's
    // place, which usbPath() tells for every path the device has had.
    std::string freshPath(const std::string& stem);
    std::string usbPath(const std::string& devicePath) const;
    // Tells every subscribed stream that a device came onto the bus or left it.
    void deviceChanged(bool arrival);

    mutable WorldLock lock_; // before everything it guards
    std::unique_ptr<Timeline> timeline_;
    VirtualTimeline* virtualTimeline_ = nullptr;
    WireModel wire_;
    Scheduler scheduler_;
    std::unique_ptr<SimPipeFiles> pipeFiles_;
    std::unique_ptr<SimDeviceDatabase> database_;
    std::vector<std::unique_ptr<VirtualDevice>> devices_;
    std::set<std::string> usedPaths_;
    std::map<std::string, std::string> placeOfNode_; // usbfs node -> bus and port
    std::uint32_t usbPorts_ = 0;
    std::uint32_t deviceNumbers_ = 1; // 1 is the root hub's
    std::unique_ptr<SimGenericUsb> genericUsb_;
    std::unique_ptr<VirtualLibusb> libusb_;
    std::unique_ptr<SimDynamicLibraries> libraries_;
    std::unique_ptr<SimRights> rights_;
    std::unique_ptr<SimDeviceConfiguration> configuration_;
    std::unique_ptr<SimDeviceEvents> events_;
    std::vector<SimEventStream*> eventStreams_;
    platform::DevicePathForm pathForm_;
    bool deviceEvents_ = false;
    bool noUsbDeviceSet_ = false;

    HandleCounts handles_;
    std::uint64_t pipeOpenAttempts_ = 0;
    std::uint64_t attachOrder_ = 0;
    std::uint32_t generatedInstances_ = 0;
    std::uint32_t driverKeys_ = 0;
    bool bindFails_ = false;
    bool noInterfaceSet_ = false;
    std::set<std::uint32_t> skippedIndices_;
    std::uint32_t bindCalls_ = 0;
    // Last, so they go first: they name the scheduler and devices.
    std::vector<std::unique_ptr<SimTransfer>> abandoned_;
};

} // namespace sim
