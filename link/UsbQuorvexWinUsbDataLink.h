#pragma once

#include "link/DeviceRecord.h"
#include "link/HDataLink.h"
#include "platform/GenericUsb.h"

#include <memory>

// What a WinUSB link holds: the device opened through the generic driver (its file, its own load
// of the driver library and the initialised interface, released in reverse order) and the two
// bulk pipes the scan found, 0 for a direction without one.
struct WinUsbBinding {
    std::unique_ptr<platform::GenericUsbDevice> device;
    std::uint8_t inPipeId = 0;
    std::uint8_t outPipeId = 0;
};

// Scans the pipes of alternate setting 0: the first bulk pipe of each direction is taken and
// interrupt pipes are skipped; a second bulk pipe of a direction already taken, a pipe of any
// other type, or a pipe that cannot be queried ends the scan.
void scanWinUsbPipes(WinUsbBinding& binding);

// Link to a probe bound to the system's generic USB driver. Every transfer is one synchronous
// pipe call for the whole length. The stored time-outs bound nothing: no pipe policy is set, so
// a transfer waits as long as the system lets it.
class UsbQuorvexWinUsbDataLink : public UsbQuorvexDataLink {
public:
    // Opens the device at record.devicePath and finds its pipes; raises HException when the
    // device, the driver library, an entry point or the interface is not to be had.
    explicit UsbQuorvexWinUsbDataLink(const DeviceRecord& record);
    ~UsbQuorvexWinUsbDataLink() override;

    // The count the pipe call reports; a failed call reports less than the length asked.
    std::int32_t read(std::uint8_t* buffer, std::int32_t length) override;
    std::int32_t write(const std::uint8_t* buffer, std::int32_t length) override;
    // Reads from IN pipe endpoint | 0x80.
    std::int32_t readEndpoint(std::int32_t endpoint, std::uint8_t* buffer, std::int32_t length) override;

    // This path has no single-packet transfers: nothing moves.
    std::int32_t readPacket(std::uint8_t*, std::int32_t) override { return 0; }
    std::int32_t writePacket(const std::uint8_t*, std::int32_t) override { return 0; }
    void resetDevice() override {}

    std::uint8_t inPipeId() const { return binding.inPipeId; }
    std::uint8_t outPipeId() const { return binding.outPipeId; }

private:
    WinUsbBinding binding;
};
