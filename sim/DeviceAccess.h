#pragma once

#include "platform/DeviceConfiguration.h"
#include "platform/GenericUsb.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

// The libusb filter service: a device restarted with it among its upper filters is seen by the
// virtual libusb.
inline constexpr const char* libusbFilterService = "ZT libusb0";

struct Endpoint {
    std::uint8_t address = 0; // bit 7 set for IN
    platform::UsbPipeType type = platform::UsbPipeType::Bulk;
};

// One configuration as the libusb descriptors show it: its interfaces, each with its alternate
// settings, each with its endpoints.
struct UsbConfiguration {
    std::uint8_t value = 1;
    std::vector<std::vector<std::vector<Endpoint>>> interfaces;
};

// The device through the system's generic USB driver.
struct GenericUsbFace {
    std::optional<platform::GenericUsbFailure> openFailure; // every open fails at this step
    bool settingsQueryFails = false;
    std::optional<std::uint8_t> failingPipeQuery; // the query of this pipe index fails
    struct Transfer {
        std::uint8_t pipeId;
        std::uint32_t length;
    };
    std::vector<Transfer> transfers; // pipe calls made, refused ones included
    bool open = false;               // the driver takes one open at a time
};

// The device through the virtual libusb 0.1.
struct LibusbFace {
    bool visible = false; // bound to the libusb filter, so the library lists it
    std::uint8_t bus = 1; // buses are listed by number, devices on one bus in attach order
    std::optional<std::uint8_t> serialIndex;  // default: 3 with a serial number, 0 without
    std::optional<std::string> serialString;  // default: the serial number
    bool serialReadFails = false;
    bool openFails = false;
    bool descriptorsUnreadable = false;             // the device is listed without configurations
    std::optional<std::vector<UsbConfiguration>> configurations; // default: value 1, interface 0 of the endpoints
    bool setConfigurationFails = false;
    std::uint32_t claimRefusals = 0; // the next claims fail as busy (`always`: held by another program)
    int overReport = 0;              // a faulty library: bulk transfers report this many bytes more than moved

    struct Transfer {
        std::uint8_t endpoint;
        std::uint32_t length;
        int timeoutMs;
        int result;
    };
    std::vector<Transfer> transfers;
    std::vector<int> configurationsSet;
    std::uint32_t claims = 0;   // successful ones
    std::uint32_t releases = 0;
    std::uint32_t resets = 0;
    bool claimed = false;
};

// The device in the system's device configuration.
struct ConfigurationFace {
    std::optional<std::vector<std::uint8_t>> hardwareIds; // default: from vendor, product, revision 0100
    std::optional<std::string> service;                   // default: "windriver6" for a probe, none otherwise
    bool noService = false;                               // no service even for a probe
    std::optional<std::vector<std::uint8_t>> upperFilters;
    std::set<std::uint32_t> unreadable; // properties whose size can be learnt but not their value
    bool writeFails = false;
    bool installParamsFail = false;
    bool classInstallerFails = false;

    struct Write {
        std::uint32_t property;
        std::vector<std::uint8_t> value;
        bool accepted;
    };
    std::vector<Write> writes;
    std::vector<platform::PropertyChangeRequest> installParams;
    std::vector<std::uint32_t> installerCalls;
    std::uint32_t restarts = 0;
    std::optional<platform::PropertyChangeRequest> pendingRequest;
};

// How the device meets the access paths besides the maker's driver.
struct DeviceAccess {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serial;
    bool identified = false; // attached with vendor and product (not as a raw listing entry)

    // Interface 0, setting 0, in descriptor order: the generic driver's pipes and the endpoints
    // libusb transfers on (and, by default, shows in its descriptors).
    std::vector<Endpoint> endpoints{{0x81, platform::UsbPipeType::Bulk}, {0x02, platform::UsbPipeType::Bulk}};

    GenericUsbFace generic;
    LibusbFace libusb;
    ConfigurationFace configuration;
};

} // namespace sim
