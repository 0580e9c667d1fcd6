#pragma once

#include "platform/Platform.h"
#include "sim/Scheduler.h"
#include "sim/Timeline.h"
#include "sim/VirtualDevice.h"
#include "sim/VirtualProbe.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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
    WireModel wire{};        // what each transfer costs; none by default
    std::uint32_t startTick = 0; // where the virtual tick count starts (to test its wrap)
    bool deviceEvents = false;   // plug and unplug notifications; off: a system that lists only
};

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
// Single-threaded: everything happens inside the calls made on the services. On virtual time a
// wait for something that never comes lets its whole time-out pass at once; anything that takes
// time (wire, bridge latency, re-enumeration) is time on the world's clock. Sleeping on the clock
// lets time pass too; what fell due meanwhile happens at the next call into the world.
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
    Nanos now() { return timeline_->now(); }
    // Carries out what has fallen due by now (after a sleep on the clock, say).
    void settle() { scheduler_.settle(); }
    // Runs `action` once the world's time reaches `when` (at the first call into the world from
    // then on, or on the way when something waits across it).
    void at(Nanos when, std::function<void()> action) { scheduler_.at(when, std::move(action)); }

    // Whether the world gives plug and unplug notifications (WorldOptions::deviceEvents at
    // first); asked at each subscription, so streams subscribed before a change keep working.
    void setDeviceEvents(bool available) { deviceEvents_ = available; }

    // A probe with the maker's driver: instance "USB\VID_7A11&PID_xxxx\<serial>" (a generated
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
    std::uint32_t bindCalls() const { return bindCalls_; }

    // The other services: the generic USB driver over the devices' endpoints, the libraries
    // (the virtual libusb 0.1 under its library names), the user's rights and the device
    // configuration of the present devices.
    SimDynamicLibraries& libraries() { return *libraries_; }
    VirtualLibusb& libusb() { return *libusb_; }
    SimRights& rights() { return *rights_; }
    // No USB device set can be obtained.
    void setNoUsbDeviceSet(bool none) { noUsbDeviceSet_ = none; }

    HandleCounts handles() const { return handles_; }
    std::uint32_t openHandles() const { return handles_.total(); }
    // Transfers started and neither complete nor cancelled.
    std::size_t outstandingRequests() const { return scheduler_.outstanding(); }
    // Every pipe-file open asked for, refused or not.
    std::uint64_t pipeOpenAttempts() const { return pipeOpenAttempts_; }
    // Transfers whose request went while the driver still held them: the world keeps them, as
    // the system keeps what it was never given back.
    std::size_t abandonedTransfers() const { return abandoned_.size(); }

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
    // A device path no other device has used: stem, "&n" when needed, and the class suffix.
    std::string freshPath(const std::string& stem);
    // Tells every subscribed stream that a device came onto the bus or left it.
    void deviceChanged(bool arrival);

    std::unique_ptr<Timeline> timeline_;
    VirtualTimeline* virtualTimeline_ = nullptr;
    WireModel wire_;
    Scheduler scheduler_;
    std::unique_ptr<SimPipeFiles> pipeFiles_;
    std::unique_ptr<SimDeviceDatabase> database_;
    std::vector<std::unique_ptr<VirtualDevice>> devices_;
    std::set<std::string> usedPaths_;
    std::unique_ptr<SimGenericUsb> genericUsb_;
    std::unique_ptr<VirtualLibusb> libusb_;
    std::unique_ptr<SimDynamicLibraries> libraries_;
    std::unique_ptr<SimRights> rights_;
    std::unique_ptr<SimDeviceConfiguration> configuration_;
    std::unique_ptr<SimDeviceEvents> events_;
    std::vector<SimEventStream*> eventStreams_;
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
