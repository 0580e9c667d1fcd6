#pragma once

#include "platform/DynamicLibraries.h"
#include "platform/Libusb0.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class VirtualWorld;
class VirtualDevice;

// A libusb 0.1 of the world's own, behind the same entry points as the real library: buses with
// the devices that are bound to the libusb filter (LibusbFace::visible), their descriptors,
// configurations and serial strings, opening, configuration, claiming and bulk transfers into the
// virtual probes.
//
// Its entry points are plain functions; they act on the virtual libusb loaded last (one world's
// library at a time). The bus list is made anew by usb_find_busses and usb_find_devices.
// Failures give the library's negative error numbers: a busy claim -16, a time-out -110, a
// failed transfer -5, a bad handle or endpoint -22, an unreadable string -32.
class VirtualLibusb {
public:
    explicit VirtualLibusb(VirtualWorld& world);
    ~VirtualLibusb();
    VirtualLibusb(const VirtualLibusb&) = delete;
    VirtualLibusb& operator=(const VirtualLibusb&) = delete;

    // The entry point named `name`, or none for a name the library does not have.
    static platform::EntryPoint entryPoint(const std::string& name);
    // The entry points act on this library from now on.
    void makeCurrent() { current_ = this; }

    std::uint32_t initCalls() const { return initCalls_; }
    // Handles open now.
    std::size_t openHandles() const { return handles_.size(); }

private:
    struct DeviceNode;
    struct BusNode;

    static VirtualLibusb& current();

    void rebuild();
    libusb0::usb_dev_handle* open(libusb0::usb_device* device);
    int close(libusb0::usb_dev_handle* handle);
    int getStringSimple(libusb0::usb_dev_handle* handle, int index, char* buffer, std::size_t length);
    int bulkWrite(libusb0::usb_dev_handle* handle, int endpoint, const char* bytes, int size, int timeoutMs);
    int bulkRead(libusb0::usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeoutMs);
    // Notes a pipe call in the device's record (refused ones too) and passes its result on.
    static int recordTransfer(VirtualDevice* device, int endpoint, int size, int timeoutMs, int result);
    int setConfiguration(libusb0::usb_dev_handle* handle, int configuration);
    int claimInterface(libusb0::usb_dev_handle* handle, int interface);
    int releaseInterface(libusb0::usb_dev_handle* handle, int interface);
    int reset(libusb0::usb_dev_handle* handle);
    libusb0::usb_bus* busses();

    // The device behind an open handle that is still on the bus, or null.
    VirtualDevice* deviceOf(libusb0::usb_dev_handle* handle);
    // True when `address` is a data endpoint of the device in that direction.
    static bool servesEndpoint(const VirtualDevice& device, int address, bool in);

    friend struct Entry;

    static VirtualLibusb* current_;
    VirtualWorld& world_;
    std::vector<std::unique_ptr<BusNode>> buses_;
    std::vector<std::unique_ptr<DeviceNode>> devices_;
    std::map<libusb0::usb_dev_handle*, std::unique_ptr<libusb0::usb_dev_handle>> handles_;
    std::uint32_t initCalls_ = 0;
};

} // namespace sim
