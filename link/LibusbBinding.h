#pragma once

#include "link/DeviceRecord.h"
#include "platform/DynamicLibraries.h"
#include "platform/Libusb0.h"

#include <memory>
#include <string>

// The libusb 0.1 library bound at run time: its load and the entry points the libusb link calls.
// An entry point that did not resolve is a failing call: open and getBusses give none, every
// other one gives unresolvedResult. A binding keeps its load of the library while anyone holds
// it, so its entry points stay callable for as long.
class LibusbBinding {
public:
    static constexpr int unresolvedResult = -40;

    // Nothing loaded: every call fails.
    LibusbBinding() = default;
    // Resolves the entry points from `library`.
    explicit LibusbBinding(std::unique_ptr<platform::DynamicLibrary> library);
    ~LibusbBinding();
    LibusbBinding(const LibusbBinding&) = delete;
    LibusbBinding& operator=(const LibusbBinding&) = delete;

    bool loaded() const { return library_ != nullptr; }

    libusb0::usb_dev_handle* open(libusb0::usb_device* device) const;
    int close(libusb0::usb_dev_handle* handle) const;
    int getStringSimple(libusb0::usb_dev_handle* handle, int index, char* buffer, std::size_t length) const;
    int bulkWrite(libusb0::usb_dev_handle* handle, int endpoint, const char* bytes, int size, int timeoutMs) const;
    int bulkRead(libusb0::usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeoutMs) const;
    int setConfiguration(libusb0::usb_dev_handle* handle, int configuration) const;
    int claimInterface(libusb0::usb_dev_handle* handle, int interface) const;
    int releaseInterface(libusb0::usb_dev_handle* handle, int interface) const;
    int reset(libusb0::usb_dev_handle* handle) const;
    // Returns whether usb_init resolved (and so was called).
    bool init() const;
    int findBusses() const;
    int findDevices() const;
    libusb0::usb_bus* getBusses() const;

private:
    std::unique_ptr<platform::DynamicLibrary> library_;
    libusb0::usb_open_t open_ = nullptr;
    libusb0::usb_close_t close_ = nullptr;
    libusb0::usb_get_string_simple_t getStringSimple_ = nullptr;
    libusb0::usb_bulk_write_t bulkWrite_ = nullptr;
    libusb0::usb_bulk_read_t bulkRead_ = nullptr;
    libusb0::usb_set_configuration_t setConfiguration_ = nullptr;
    libusb0::usb_claim_interface_t claimInterface_ = nullptr;
    libusb0::usb_release_interface_t releaseInterface_ = nullptr;
    libusb0::usb_reset_t reset_ = nullptr;
    libusb0::usb_init_t init_ = nullptr;
    libusb0::usb_find_busses_t findBusses_ = nullptr;
    libusb0::usb_find_devices_t findDevices_ = nullptr;
    libusb0::usb_get_busses_t getBusses_ = nullptr;
};

// Loads the library (platform::libusb0LibraryName) anew, resolves its entry points and calls
// usb_init. When it cannot be loaded, the binding made earlier is given again while a link
// still holds it, and otherwise one in which every call fails.
std::shared_ptr<const LibusbBinding> bindLibusb();

// The opened probe: its configuration set and interface 0 claimed. Destroying it releases the
// interface and closes the handle.
class LibusbConnection {
public:
    LibusbConnection(std::shared_ptr<const LibusbBinding> binding, libusb0::usb_dev_handle* deviceHandle,
                     int inEndpoint, int outEndpoint);
    ~LibusbConnection();
    LibusbConnection(const LibusbConnection&) = delete;
    LibusbConnection& operator=(const LibusbConnection&) = delete;

    const LibusbBinding& binding() const { return *binding_; }
    libusb0::usb_dev_handle* deviceHandle() const { return deviceHandle_; }
    int inEndpoint() const { return inEndpoint_; }
    int outEndpoint() const { return outEndpoint_; }

private:
    std::shared_ptr<const LibusbBinding> binding_;
    libusb0::usb_dev_handle* deviceHandle_;
    int inEndpoint_;
    int outEndpoint_;
};

// The device's serial-number string at `serialIndex`; empty for index 0 or when it cannot be read.
std::string readSerialText(const LibusbBinding& binding, libusb0::usb_dev_handle* handle, std::uint8_t serialIndex);

// Walks every device libusb sees, bus by bus, for the record's vendor, product and serial number.
// The first match is set up and returned; none when no device matches. Raises "cannot get USB
// descriptors", "cannot set USB configuration" or "cannot claim USB interface" when the match
// cannot be set up, and then leaves no handle open.
std::unique_ptr<LibusbConnection> findLibusbProbe(const std::shared_ptr<const LibusbBinding>& binding,
                                                  const DeviceRecord& record);
