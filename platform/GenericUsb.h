#pragma once

#include "platform/TransferStatus.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Pipe types as the generic driver reports them: the USB transfer types.
enum class UsbPipeType : std::uint8_t {
    Control = 0,
    Isochronous = 1,
    Bulk = 2,
    Interrupt = 3,
};

struct UsbPipeInformation {
    UsbPipeType type = UsbPipeType::Control;
    std::uint8_t pipeId = 0; // the endpoint address; bit 7 set for an IN pipe
};

// What one synchronous pipe call reported.
struct UsbPipeTransfer {
    bool ok = false;         // the call reported success
    std::uint32_t count = 0; // bytes it reports as transferred; never more than asked
    TransferStatus failure = TransferStatus::Failed; // why, when not ok (where the backend can tell)
};

// One device opened through the system's generic USB driver with its first interface
// initialised. Destroying it frees the interface, lets go of the driver library and closes the
// device, in that order.
//
// Contract:
// - Queries look at alternate setting 0 of the interface and give none when the call failed.
// - readPipe/writePipe are one synchronous call for the whole buffer on the pipe `pipeId`. No pipe
//   policy is set: a transfer runs under the system's defaults and may wait as long as the system
//   lets it (until the device answers or leaves).
class GenericUsbDevice {
public:
    virtual ~GenericUsbDevice() = default;

    virtual std::optional<std::uint8_t> endpointCount() = 0;
    virtual std::optional<UsbPipeInformation> queryPipe(std::uint8_t pipeIndex) = 0;
    virtual UsbPipeTransfer readPipe(std::uint8_t pipeId, std::uint8_t* buffer, std::uint32_t length) = 0;
    virtual UsbPipeTransfer writePipe(std::uint8_t pipeId, const std::uint8_t* buffer, std::uint32_t length) = 0;
};

// The step of an open that failed.
enum class GenericUsbFailure {
    None,
    Device,     // the device path could not be opened
    Library,    // the driver's library could not be loaded
    MissingEntryPoint, // an entry point of the library is missing
    Initialise, // the interface could not be initialised
};

struct GenericUsbOpenResult {
    std::unique_ptr<GenericUsbDevice> device; // set exactly when failure is None
    GenericUsbFailure failure = GenericUsbFailure::Device;
};

// The system's generic USB driver (the WinUSB shape).
class GenericUsb {
public:
    virtual ~GenericUsb() = default;

    // Opens the device at `devicePath` (the path itself, nothing after it) for reading and
    // writing, shared for both, loads the driver's library for this device alone, resolves its
    // entry points and initialises the first interface. Stops at the first step that fails and
    // releases what the earlier steps took; an entry point that did not resolve is never called.
    virtual GenericUsbOpenResult open(const std::string& devicePath) = 0;
};

} // namespace platform
