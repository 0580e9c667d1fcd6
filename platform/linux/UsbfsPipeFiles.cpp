#include "platform/linux/UsbfsPipeFiles.h"

#include "platform/ByteOrder.h"
#include "platform/linux/ControlRequest.h"
#include "platform/linux/TransferRequest.h"

#include <libusb.h>

namespace platform::linux_backend {
namespace {

// bmRequestType of a vendor request to the device with no data stage (host to device).
constexpr std::uint8_t vendorDeviceOut = static_cast<std::uint8_t>(
    static_cast<unsigned>(LIBUSB_REQUEST_TYPE_VENDOR) | static_cast<unsigned>(LIBUSB_RECIPIENT_DEVICE) |
    static_cast<unsigned>(LIBUSB_ENDPOINT_OUT));

// One pipe of a claimed device; gives the pipe back when closed.
class UsbfsPipeFile final : public PipeFile {
public:
    UsbfsPipeFile(std::shared_ptr<ClaimedDevice> device, Pipe pipe) : device_(std::move(device)), pipe_(pipe) {}
    ~UsbfsPipeFile() override { device_->givePipe(pipe_); }
    UsbfsPipeFile(const UsbfsPipeFile&) = delete;
    UsbfsPipeFile& operator=(const UsbfsPipeFile&) = delete;

    std::unique_ptr<PipeRequest> createRequest() override { return TransferRequest::create(device_, pipe_); }

    bool control(std::uint32_t code, const std::uint8_t* input, std::uint32_t inputLength) override
    {
        if (code == controlResetOnPipe)
            return inputLength == 1; // usbfs has no such setting: accepted, nothing to do
        if (code != controlVendorRequest || inputLength != 16 || !input)
            return false;
        // The block: reserved, request, value, index, each 32-bit little-endian. A field that does
        // not fit its place in the USB setup packet is refused rather than cut short.
        const std::span<const std::uint8_t> block(input, inputLength);
        const std::uint32_t request = loadLe32(block, 4);
        const std::uint32_t value = loadLe32(block, 8);
        const std::uint32_t index = loadLe32(block, 12);
        if (request > 0xFF || value > 0xFFFF || index > 0xFFFF)
            return false;
        return sendControlRequest(*device_, vendorDeviceOut, static_cast<std::uint8_t>(request),
                                  static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(index),
                                  UsbfsPipeFiles::controlTimeoutMs);
    }

private:
    std::shared_ptr<ClaimedDevice> device_;
    Pipe pipe_;
};

} // namespace

ClaimedDevice::OpenResult UsbfsPipeFiles::device(const std::string& node)
{
    const std::lock_guard<std::mutex> guard(mutex_);
    auto known = devices_.find(node);
    if (known != devices_.end()) {
        // A device still held whose node now names another device is left to its holders.
        if (std::shared_ptr<ClaimedDevice> device = known->second.lock(); device && device->isAt(node))
            return {std::move(device), OpenFailure::None};
        devices_.erase(known);
    }
    if (!context_)
        context_ = UsbContext::shared();
    if (!context_)
        return {nullptr, OpenFailure::Other};
    ClaimedDevice::OpenResult opened = ClaimedDevice::open(context_, node);
    if (opened.device)
        devices_[node] = opened.device;
    return opened;
}

PipeOpenResult UsbfsPipeFiles::open(const std::string& name)
{
    const std::optional<PipeFileName> parts = splitPipeFileName(name);
    if (!parts)
        return {nullptr, OpenFailure::Other};
    const Pipe pipe = parts->in ? Pipe::In : Pipe::Out;

    ClaimedDevice::OpenResult opened = device(parts->devicePath);
    if (!opened.device)
        return {nullptr, opened.failure};
    if (!opened.device->endpoint(pipe))
        return {nullptr, OpenFailure::Other};
    if (!opened.device->takePipe(pipe))
        return {nullptr, OpenFailure::Busy};
    return {std::make_unique<UsbfsPipeFile>(std::move(opened.device), pipe), OpenFailure::None};
}

} // namespace platform::linux_backend
