#include "sim/VirtualWorld.h"

#include "sim/SimDeviceConfiguration.h"
#include "sim/SimDeviceDatabase.h"
#include "sim/SimDeviceEvents.h"
#include "sim/SimDynamicLibraries.h"
#include "sim/SimGenericUsb.h"
#include "sim/SimPipeFiles.h"
#include "sim/SimRights.h"
#include "sim/VirtualLibusb.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

// The class suffix the system puts on the paths of USB device interfaces.
constexpr const char* usbInterfaceSuffix = "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
// The class of USB devices in the driver keys.
constexpr const char* usbClassKey = "{36fc9e60-c465-11cf-8056-444553540000}";

std::unique_ptr<Timeline> makeTimeline(const WorldOptions& options)
{
    if (options.realTime)
        return std::make_unique<RealTimeline>();
    return std::make_unique<VirtualTimeline>(options.startTick);
}

// Upper case serves instance identifiers, lower case interface paths: 0x7A11 and 16 give
// "VID_7A11&PID_0010" or "vid_7a11&pid_0010".
std::string hardwareSegment(std::uint16_t vendorId, std::uint16_t productId, bool upper)
{
    char text[32];
    std::snprintf(text, sizeof text, upper ? "VID_%04X&PID_%04X" : "vid_%04x&pid_%04x", vendorId, productId);
    return text;
}

} // namespace

VirtualWorld::VirtualWorld(const WorldOptions& options)
    : timeline_(makeTimeline(options)), virtualTimeline_(dynamic_cast<VirtualTimeline*>(timeline_.get())),
      wire_(options.wire), scheduler_(*timeline_, lock_), pipeFiles_(std::make_unique<SimPipeFiles>(*this)),
      database_(std::make_unique<SimDeviceDatabase>(*this)), genericUsb_(std::make_unique<SimGenericUsb>(*this)),
      libusb_(std::make_unique<VirtualLibusb>(*this)), libraries_(std::make_unique<SimDynamicLibraries>(*this)),
      rights_(std::make_unique<SimRights>()), configuration_(std::make_unique<SimDeviceConfiguration>(*this)),
      events_(std::make_unique<SimDeviceEvents>(*this)), pathForm_(options.pathForm),
      kernelDeviceNumbers_(options.kernelDeviceNumbers && options.pathForm == platform::DevicePathForm::UsbfsNode),
      deviceEvents_(options.deviceEvents)
{
}

VirtualWorld::~VirtualWorld() = default;

platform::Services VirtualWorld::services()
{
    return {&timeline_->clock(), pipeFiles_.get(), database_.get(),      genericUsb_.get(),
            libraries_.get(),    rights_.get(),    configuration_.get(), events_.get()};
}

platform::VirtualClock* VirtualWorld::virtualClock()
{
    return virtualTimeline_ ? &virtualTimeline_->virtualClock() : nullptr;
}

VirtualDevice& VirtualWorld::attachProbe(const ProbeConfig& config)
{
    return addUsb(quorvexVendorId, config.productId, config.serial, std::make_unique<VirtualProbe>(config));
}

VirtualDevice& VirtualWorld::attachDevice(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial)
{
    return addUsb(vendorId, productId, serial, nullptr);
}

VirtualDevice& VirtualWorld::addUsb(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial,
                                    std::unique_ptr<VirtualProbe> probe)
{
    // Held through add() and the access fields filled in after it, so another thread taking the
    // lock does not meet a half-described device.
    const WorldGuard guard(lock_);
    // Without a serial number the system makes up the instance text, "&" second.
    std::string third = serial;
    if (third.empty()) {
        ++generatedInstances_;
        char text[32];
        // The first device without a serial gets "6&2A4C1E01&0&1", the second "6&2A4C1E02&0&2".
        std::snprintf(text, sizeof text, "6&%08X&0&%u", 0x2A4C1E00u + generatedInstances_, generatedInstances_);
        third = text;
    }
    InterfaceEntry identity;
    identity.instanceId = "USB\\" + hardwareSegment(vendorId, productId, true) + "\\" + third;
    char key[64];
    std::snprintf(key, sizeof key, "%s\\%04u", usbClassKey, driverKeys_++);
    identity.driverKey = key;
    // The first usbfs device gets the stem "1-1", its place on the bus; an interface stem carries
    // the identifiers and the third segment.
    std::string stem = pathForm_ == platform::DevicePathForm::UsbfsNode
                           ? "1-" + std::to_string(++usbPorts_)
                           : "\\\\?\\usb#" + hardwareSegment(vendorId, productId, false) + "#" + third;
    VirtualDevice& device = add(std::move(identity), std::move(probe), std::move(stem));
    DeviceAccess& access = device.access();
    access.vendorId = vendorId;
    access.productId = productId;
    access.serial = serial;
    access.identified = true;
    return device;
}

VirtualDevice& VirtualWorld::attachRaw(const InterfaceEntry& entry)
{
    const WorldGuard guard(lock_);
    // Claimed so that freshPath() does not give this path to a later device. The empty stem makes
    // add() keep the path as given.
    usedPaths_.insert(entry.devicePath);
    return add(entry, nullptr, {});
}

VirtualDevice& VirtualWorld::add(InterfaceEntry identity, std::unique_ptr<VirtualProbe> probe, std::string pathStem)
{
    const WorldGuard guard(lock_);
    settle();
    if (!pathStem.empty())
        identity.devicePath = freshPath(pathStem);
    // Held by pointer, so references handed out stay good as the vector grows.
    devices_.push_back(std::make_unique<VirtualDevice>(*this, std::move(identity), std::move(probe), std::move(pathStem)));
    VirtualDevice& device = *devices_.back();
    device.comeOnBus(false);
    return device;
}

std::string VirtualWorld::freshPath(const std::string& stem)
{
    if (kernelDeviceNumbers_) {
        // The next number no device holds, nor was last seen under (a handle to a device gone
        // still names its node); the node's place is the new holder's.
        std::set<std::string> held;
        for (const auto& device : devices_)
            held.insert(device->identity_.devicePath);
        std::string path;
        do {
            deviceNumbers_ = deviceNumbers_ >= 127 ? 2 : deviceNumbers_ + 1;
            char node[32];
            std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03u", deviceNumbers_);
            path = node;
        } while (held.contains(path));
        placeOfNode_[path] = stem;
        return path;
    }
    if (pathForm_ == platform::DevicePathForm::UsbfsNode) {
        std::string path;
        do {
            char node[32];
            std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03u", ++deviceNumbers_);
            path = node;
        } while (usedPaths_.contains(path));
        usedPaths_.insert(path);
        placeOfNode_[path] = stem;
        return path;
    }
    std::string path = stem + usbInterfaceSuffix;
    for (unsigned n = 2; usedPaths_.contains(path); ++n)
        path = stem + "&" + std::to_string(n) + usbInterfaceSuffix;
    usedPaths_.insert(path);
    return path;
}

std::vector<VirtualDevice*> VirtualWorld::presentDevices()
{
    const WorldGuard guard(lock_);
    settle();
    std::vector<VirtualDevice*> present;
    for (const auto& device : devices_)
        if (device->attached_)
            present.push_back(device.get());
    // devices_ is in order of creation, which need not be the order of arrival on the bus.
    std::sort(present.begin(), present.end(),
              [](const VirtualDevice* a, const VirtualDevice* b) { return a->attachOrder_ < b->attachOrder_; });
    return present;
}

std::vector<InterfaceEntry> VirtualWorld::listing()
{
    std::vector<InterfaceEntry> entries;
    for (VirtualDevice* device : presentDevices())
        entries.push_back(device->entry());
    return entries;
}

// Takes no lock itself, so the caller must hold it. A stream must not join or leave eventStreams_
// from its deviceChanged(), as that would change the vector being walked.
void VirtualWorld::deviceChanged(bool arrival)
{
    for (SimEventStream* stream : eventStreams_)
        stream->deviceChanged(arrival);
    scheduler_.changed();
}

// With usbfs nodes, "/dev/bus/usb/001/002" may lead to "1-1". Interface paths are not entered in
// the map, so they come back unchanged and serve as the place themselves.
std::string VirtualWorld::usbPath(const std::string& devicePath) const
{
    const auto place = placeOfNode_.find(devicePath);
    return place == placeOfNode_.end() ? devicePath : place->second;
}

// Devices attached without a probe do not match, even under the right path. Nothing is settled
// here, so the answer reflects events already carried out.
VirtualDevice* VirtualWorld::findAttachedProbe(const std::string& devicePath)
{
    for (const auto& device : devices_)
        if (device->attached_ && device->probe_ && device->devicePath() == devicePath)
            return device.get();
    return nullptr;
}

} // namespace sim
