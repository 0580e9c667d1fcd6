#include "link/UsbQuorvexLibusbDataLink.h"

#include "link/FilterDriverInstallation.h"
#include "link/HException.h"
#include "platform/UsbCapture.h"

#include <algorithm>

namespace {

std::uint32_t asked(std::int32_t length) { return static_cast<std::uint32_t>(std::max(length, 0)); }

} // namespace

UsbQuorvexLibusbDataLink::UsbQuorvexLibusbDataLink(const DeviceRecord& record) : devicePath_(record.devicePath)
{
    std::shared_ptr<const LibusbBinding> binding;
    try {
        binding = bindLibusb();
        connection = findLibusbProbe(binding, record);
    } catch (...) {
        throw HException("Cannot initialise LibUSB, check that it has been installed.");
    }
    if (!connection) {
        installFilterDriver(filterService, std::uint32_t{record.vendorId} * 65536 + record.productId, functionService);
        connection = findLibusbProbe(binding, record);
        if (!connection)
            throw HException("cannot open LibUsb driver - try re-connecting the USB device");
    }
    setTimeout(constructionTimeoutMs);
}

UsbQuorvexLibusbDataLink::~UsbQuorvexLibusbDataLink() = default;

int UsbQuorvexLibusbDataLink::bulkRead(int endpoint, std::uint8_t* buffer, std::int32_t length)
{
    // libusb 0.1 calls its library, not a platform service, so its transfers are captured here.
    return platform::capturedCall(devicePath_, pcapng::UsbTransferType::Bulk, static_cast<std::uint8_t>(endpoint | 0x80),
                                  nullptr, nullptr, buffer, asked(length), [&] {
        return connection->binding().bulkRead(connection->deviceHandle(), endpoint, reinterpret_cast<char*>(buffer),
                                              length, timeoutMs());
    });
}

int UsbQuorvexLibusbDataLink::bulkWrite(const std::uint8_t* buffer, std::int32_t length)
{
    return platform::capturedCall(devicePath_, pcapng::UsbTransferType::Bulk,
                                  static_cast<std::uint8_t>(connection->outEndpoint() & 0x7F), nullptr, buffer, nullptr,
                                  asked(length), [&] {
        return connection->binding().bulkWrite(connection->deviceHandle(), connection->outEndpoint(),
                                               reinterpret_cast<const char*>(buffer), length, timeoutMs());
    });
}

std::int32_t UsbQuorvexLibusbDataLink::read(std::uint8_t* buffer, std::int32_t length)
{
    int result = bulkRead(connection->inEndpoint(), buffer, length);
    if (result < 0)
        throw HException("read operation failed");
    return result;
}

std::int32_t UsbQuorvexLibusbDataLink::write(const std::uint8_t* buffer, std::int32_t length)
{
    int result = bulkWrite(buffer, length);
    if (result < 0)
        throw HException("write operation failed");
    return result;
}

std::int32_t UsbQuorvexLibusbDataLink::readEndpoint(std::int32_t endpoint, std::uint8_t* buffer, std::int32_t length)
{
    // Bit 7 marks the IN direction: endpoint 2 becomes 0x82, and 0x82 stays as it is.
    return bulkRead(endpoint | 0x80, buffer, length);
}

// The library's result as it is, but a count above the length asked (a library fault) is cut to
// the length: a single transfer never reports more than it was given room for.
std::int32_t UsbQuorvexLibusbDataLink::readPacket(std::uint8_t* buffer, std::int32_t length)
{
    // The bound never falls below zero, so a failure survives the min: for length 64, -5 stays -5
    // and 70 becomes 64.
    return std::min(bulkRead(connection->inEndpoint(), buffer, length), std::max(length, 0));
}

std::int32_t UsbQuorvexLibusbDataLink::writePacket(const std::uint8_t* buffer, std::int32_t length)
{
    return std::min(bulkWrite(buffer, length), std::max(length, 0));
}

void UsbQuorvexLibusbDataLink::resetDevice() { reset(); }

int UsbQuorvexLibusbDataLink::reset() { return connection->binding().reset(connection->deviceHandle()); }
