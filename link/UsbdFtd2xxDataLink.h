#pragma once

#include "link/DeviceRecord.h"
#include "link/Ftd2xxDataLink.h"
#include "link/PipePair.h"

#include <array>
#include <memory>

// The 16-byte input of the driver's vendor-request control code: four little-endian words.
struct VendorRequestBlock {
    std::uint32_t reserved = 0;
    std::uint32_t request = 0;
    std::uint32_t value = 0;
    std::uint32_t index = 0;

    std::array<std::uint8_t, 16> bytes() const;
};

// FTDI-bridge link through the probe maker's driver: data through its pipe files, bridge
// requests as driver control requests on the in pipe.
class UsbdFtd2xxDataLink : public Ftd2xxDataLink {
public:
    // Opens and sets up the bridge under record.devicePath (reset-on-pipe off, latency 1 ms,
    // purge); raises HException when it cannot, leaving nothing open.
    UsbdFtd2xxDataLink(const DeviceRecord& record, std::int32_t channel);
    ~UsbdFtd2xxDataLink() override;

    std::int32_t write(const std::uint8_t* buffer, std::int32_t length) override;
    std::int32_t readPacket(std::uint8_t* buffer, std::int32_t length) override;
    bool vendorRequest(std::int32_t request, std::int32_t value, std::int32_t index) override;

    void setResetOnPipe(bool on);

private:
    std::unique_ptr<PipePair> pipes;
};
