#pragma once

#include "platform/DynamicLibraries.h"
#include "platform/Libusb0.h"
#include "sim/DeviceAccess.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a handle of a virtual libusb is: each library's handles are its own kind of it.
struct libusb0::usb_dev_handle {
    virtual ~usb_dev_handle() = default;
};

namespace sim {

class VirtualWorld;
class VirtualDevice;

// A libusb 0.1 of the sim's own, behind the same entry points as the real library. Its entry
// points are plain functions; they act on the library made current last (one at a time). A
// library keeps its bus list in a LibusbBusList and answers each call its own way.
class Libusb0Library {
public:
    virtual ~Libusb0Library();

    // The entry point named `name`, or none for a name the library does not have.
    static platform::EntryPoint entryPoint(const std::string& name);
    // The entry points act on this library from now on.
    void makeCurrent() { current_ = this; }

    virtual libusb0::usb_dev_handle* open(libusb0::usb_device* device) = 0;
    virtual int close(libusb0::usb_dev_handle* handle) = 0;
    virtual int getStringSimple(libusb0::usb_dev_handle* handle, int index, char* buffer, std::size_t length) = 0;
    virtual int bulkWrite(libusb0::usb_dev_handle* handle, int endpoint, const char* bytes, int size, int timeoutMs) = 0;
    virtual int bulkRead(libusb0::usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeoutMs) = 0;
    virtual int setConfiguration(libusb0::usb_dev_handle* handle, int configuration) = 0;
    virtual int claimInterface(libusb0::usb_dev_handle* handle, int interface) = 0;
    virtual int releaseInterface(libusb0::usb_dev_handle* handle, int interface) = 0;
    virtual int reset(libusb0::usb_dev_handle* handle) = 0;
    virtual void init() {}
    // Makes the bus list anew (usb_find_busses and usb_find_devices) and gives its bus or device count.
    virtual int findBusses() = 0;
    virtual int findDevices() = 0;
    virtual libusb0::usb_bus* busses() = 0;

    // The library's negative error numbers.
    static constexpr int errorBusy = -16;
    static constexpr int errorTimedOut = -110;
    static constexpr int errorIo = -5;
    static constexpr int errorInvalid = -22;
    static constexpr int errorPipe = -32;

private:
    friend struct Entry;
    static Libusb0Library* current_;
};

// One device as a virtual library lists it.
struct LibusbListing {
    std::uint8_t bus = 1;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t serialIndex = 0;
    std::vector<UsbConfiguration> configurations;
    bool descriptorsReadable = true;
};

// The buses and devices of a libusb 0.1 as the library's structures: made from a listing, a bus
// for each bus number (in increasing order) with its devices in the listing's order.
class LibusbBusList {
public:
    LibusbBusList();
    ~LibusbBusList();
    LibusbBusList(const LibusbBusList&) = delete;
    LibusbBusList& operator=(const LibusbBusList&) = delete;

    void rebuild(const std::vector<LibusbListing>& listing);
    libusb0::usb_bus* busses();
    std::size_t busCount() const { return buses_.size(); }
    std::size_t deviceCount() const { return devices_.size(); }
    // The listing's index of a device of the list; none for one it does not hold.
    std::optional<std::size_t> indexOf(const libusb0::usb_device* device) const;

private:
    struct DeviceNode;
    struct BusNode;
    std::vector<std::unique_ptr<BusNode>> buses_;
    std::vector<std::unique_ptr<DeviceNode>> devices_;
};

// The world's libusb: the devices that are bound to the libusb filter (LibusbFace::visible),
// their descriptors, configurations and serial strings, opening, configuration, claiming and
// bulk transfers into the virtual probes. Failures give the library's negative error numbers:
// a busy claim -16, a time-out -110, a failed transfer -5, a bad handle or endpoint -22, an
// unreadable string -32.
class VirtualLibusb final : public Libusb0Library {
public:
    explicit VirtualLibusb(VirtualWorld& world);
    ~VirtualLibusb() override;
    VirtualLibusb(const VirtualLibusb&) = delete;
    VirtualLibusb& operator=(const VirtualLibusb&) = delete;

    std::uint32_t initCalls() const { return initCalls_; }
    // Handles open now.
    std::size_t openHandles() const { return handles_.size(); }

    libusb0::usb_dev_handle* open(libusb0::usb_device* device) override;
    int close(libusb0::usb_dev_handle* handle) override;
    int getStringSimple(libusb0::usb_dev_handle* handle, int index, char* buffer, std::size_t length) override;
    int bulkWrite(libusb0::usb_dev_handle* handle, int endpoint, const char* bytes, int size, int timeoutMs) override;
    int bulkRead(libusb0::usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeoutMs) override;
    int setConfiguration(libusb0::usb_dev_handle* handle, int configuration) override;
    int claimInterface(libusb0::usb_dev_handle* handle, int interface) override;
    int releaseInterface(libusb0::usb_dev_handle* handle, int interface) override;
    int reset(libusb0::usb_dev_handle* handle) override;
    void init() override { ++initCalls_; }
    int findBusses() override;
    int findDevices() override;
    libusb0::usb_bus* busses() override { return list_.busses(); }

private:
    struct Handle;

    void rebuild();
    // Notes a pipe call in the device's record (refused ones too) and passes its result on.
    static int recordTransfer(VirtualDevice* device, int endpoint, int size, int timeoutMs, int result);
    // The library's own handle, or null for one it did not give out.
    Handle* handleOf(libusb0::usb_dev_handle* handle);
    // The device behind an open handle that is still on the bus, or null.
    VirtualDevice* deviceOf(libusb0::usb_dev_handle* handle);
    // True when `address` is a data endpoint of the device in that direction.
    static bool servesEndpoint(const VirtualDevice& device, int address, bool in);

    VirtualWorld& world_;
    LibusbBusList list_;
    std::vector<VirtualDevice*> listed_; // by the list's index
    std::map<libusb0::usb_dev_handle*, std::unique_ptr<Handle>> handles_;
    std::uint32_t initCalls_ = 0;
};

} // namespace sim
