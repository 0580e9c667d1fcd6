#pragma once

#include <cstdint>
#include <string>

// One attached USB device as discovery reports it. A plain value; holds no resources.
struct DeviceRecord {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serialNumber; // empty when the system made the serial part up
    std::string spareText;    // always empty
    std::string devicePath;   // the links open their files under it
    std::string driverKey;    // carried, read by nothing

    friend bool operator==(const DeviceRecord&, const DeviceRecord&) = default;
};
