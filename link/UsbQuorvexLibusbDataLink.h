#pragma once

#include "link/DeviceRecord.h"
#include "link/HDataLink.h"
#include "link/LibusbBinding.h"

#include <memory>
#include <string>

// Link to a probe through libusb 0.1, bound at run time. When libusb does not see the probe,
// construction adds the libusb filter driver to the probe's device (where the maker's driver
// drives it) and searches once more.
class UsbQuorvexLibusbDataLink : public UsbQuorvexDataLink {
public:
    static constexpr std::int32_t constructionTimeoutMs = 10000;
    static constexpr const char* filterService = "ZT libusb0";
    static constexpr const char* functionService = "windriver6";

    // Finds, opens and claims the probe of the record (vendor, product and serial number);
    // raises HException when it cannot.
    explicit UsbQuorvexLibusbDataLink(const DeviceRecord& record);
    ~UsbQuorvexLibusbDataLink() override;

    // One bulk transfer of the whole length bounded by timeoutMs(); a negative result raises.
    // A short count is returned as it is.
    std::int32_t read(std::uint8_t* buffer, std::int32_t length) override;
    std::int32_t write(const std::uint8_t* buffer, std::int32_t length) override;
    // The library's result as it is, negative on failure.
    std::int32_t readEndpoint(std::int32_t endpoint, std::uint8_t* buffer, std::int32_t length) override;
    std::int32_t readPacket(std::uint8_t* buffer, std::int32_t length) override;
    std::int32_t writePacket(const std::uint8_t* buffer, std::int32_t length) override;
    void resetDevice() override;
    // resetDevice with the library's result.
    int reset();

    int inEndpoint() const { return connection->inEndpoint(); }
    int outEndpoint() const { return connection->outEndpoint(); }

private:
    int bulkRead(int endpoint, std::uint8_t* buffer, std::int32_t length);
    int bulkWrite(const std::uint8_t* buffer, std::int32_t length);

    std::unique_ptr<LibusbConnection> connection;
    std::string devicePath_; // what the session's capture names the device by
};
