#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// Device registry properties, by the system's codes.
inline constexpr std::uint32_t propertyHardwareId = 1;    // list of texts
inline constexpr std::uint32_t propertyService = 4;       // text
inline constexpr std::uint32_t propertyUpperFilters = 17; // list of texts

// The class installer's function that applies changed device properties.
inline constexpr std::uint32_t installFunctionPropertyChange = 0x12;
inline constexpr std::uint32_t stateChangePropertyChange = 3;
inline constexpr std::uint32_t scopeGlobal = 1;

// The property-change request handed to the class installer, for the function
// installFunctionPropertyChange.
struct PropertyChangeRequest {
    std::uint32_t stateChange = stateChangePropertyChange;
    std::uint32_t scope = scopeGlobal;
    std::uint32_t hardwareProfile = 0;
};

// What one property read reported.
struct PropertyRead {
    enum class Status {
        Ok,                 // the value was copied; sizeNeeded is its size
        InsufficientBuffer, // the property exists and needs sizeNeeded bytes
        Failed,             // any other failure; the property does not exist, say
    };
    Status status = Status::Failed;
    std::uint32_t sizeNeeded = 0;
};

// A snapshot of the present devices of the USB enumerator, all classes, released when
// destroyed. Devices are named by their index in the set; every operation on a device takes an
// index that device() has reported present.
class UsbDeviceSet {
public:
    virtual ~UsbDeviceSet() = default;

    // True while `index` names a device of the set; false past the last one.
    virtual bool device(std::uint32_t index) = 0;
    // Reads a property into `buffer` of `bufferSize` bytes. With no buffer (size 0) a property
    // that exists reports InsufficientBuffer and its size. Copies nothing unless it reports Ok.
    virtual PropertyRead readProperty(std::uint32_t index, std::uint32_t property, std::uint8_t* buffer,
                                      std::uint32_t bufferSize) = 0;
    // Writes a property's value of `size` bytes; false when the system refused.
    virtual bool writeProperty(std::uint32_t index, std::uint32_t property, const std::uint8_t* value,
                               std::uint32_t size) = 0;
    // Sets the request the next class-installer call for the device works on; false on failure.
    virtual bool setClassInstallParams(std::uint32_t index, const PropertyChangeRequest& request) = 0;
    // Calls the class installer with `installFunction` for the device; false on failure. For the
    // property change it restarts the device with its changed properties.
    virtual bool callClassInstaller(std::uint32_t installFunction, std::uint32_t index) = 0;
};

// The system's device configuration: the steps by which a device's filters are changed.
class DeviceConfiguration {
public:
    virtual ~DeviceConfiguration() = default;

    // The present devices of the USB enumerator; none when no set can be obtained (also when the
    // system's configuration service cannot be bound).
    virtual std::unique_ptr<UsbDeviceSet> presentUsbDevices() = 0;
};

} // namespace platform
