#include "link/UsbQuorvexLibusbDataLink.h"

#include "link/FilterDriverInstallation.h"
#include "link/HException.h"
#include "platform/UsbCapture.h"

#include <algorithm>

namespace {

// libusb 0.1 calls its library, not a platform service, so its transfers are handed to the
// session's capture here. Its results are the kernel's: a count, or a negative errno.
// `sent`: an OUT transfer's bytes; `received`: where an IN transfer's go.
template <typename Transfer>
int captured(const std::string& devicePath, int endpoint, std::int32_t length, const std::uint8_t* sent,
             const std::uint8_t* received, Transfer transfer)
{
    platform::UsbCapture* capture = platform::activeCapture();
    if (!capture)
        return transfer();
    const auto asked = static_cast<std::uint32_t>(std::max(length, 0));
    const std::span<const std::uint8_t> out = sent ? std::span(sent, asked) : std::span<const std::uint8_t>{};
    const platform::CaptureTicket ticket = capture->submit(devicePath, pcapng::UsbTransferType::Bulk,
                                                           static_cast<std::uint8_t>(endpoint), nullptr, out, asked);
    capture->flush();
    const int result = transfer();
    const std::uint32_t moved = result > 0 ? std::min(static_cast<std::uint32_t>(result), asked) : 0;
    capture->complete(ticket, result < 0 ? result : 0, moved,
                      received ? std::span(received, moved) : std::span<const std::uint8_t>{});
    return result;
}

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
    return captured(devicePath_, endpoint | 0x80, length, nullptr, buffer, [&] {
        return connection->binding().bulkRead(connection->deviceHandle(), endpoint, reinterpret_cast<char*>(buffer),
                                              length, timeoutMs());
    });
}

int UsbQuorvexLibusbDataLink::bulkWrite(const std::uint8_t* buffer, std::int32_t length)
{
    return captured(devicePath_, connection->outEndpoint() & 0x7F, length, buffer, nullptr, [&] {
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
    return bulkRead(endpoint | 0x80, buffer, length);
}

// The library's result as it is, but a count above the length asked (a library fault) is cut to
// the length: a single transfer never reports more than it was given room for.
std::int32_t UsbQuorvexLibusbDataLink::readPacket(std::uint8_t* buffer, std::int32_t length)
{
    return std::min(bulkRead(connection->inEndpoint(), buffer, length), std::max(length, 0));
}

std::int32_t UsbQuorvexLibusbDataLink::writePacket(const std::uint8_t* buffer, std::int32_t length)
{
    return std::min(bulkWrite(buffer, length), std::max(length, 0));
}

void UsbQuorvexLibusbDataLink::resetDevice() { reset(); }

int UsbQuorvexLibusbDataLink::reset() { return connection->binding().reset(connection->deviceHandle()); }
