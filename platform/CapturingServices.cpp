#include "platform/CapturingServices.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

constexpr std::uint8_t pipeInEndpoint = 0x81;
constexpr std::uint8_t pipeOutEndpoint = 0x02;

class CapturingPipeRequest final : public PipeRequest {
public:
    CapturingPipeRequest(std::unique_ptr<PipeRequest> inner, UsbCapture& capture, std::string devicePath, bool in)
        : inner_(std::move(inner)), capture_(capture), devicePath_(std::move(devicePath)), in_(in)
    {
    }

    ~CapturingPipeRequest() override
    {
        // Destroying the request cancels what is outstanding.
        inner_.reset();
        end(statusCancelled, 0, {});
    }

    bool submitRead(std::uint8_t* buffer, std::uint32_t length) override
    {
        const bool started = inner_->submitRead(buffer, length);
        begin(started, {}, length);
        readInto_ = buffer;
        return started;
    }

    bool submitWrite(const std::uint8_t* buffer, std::uint32_t length) override
    {
        const bool started = inner_->submitWrite(buffer, length);
        begin(started, std::span(buffer, length), length);
        return started;
    }

    WaitOutcome wait(std::uint32_t timeoutMs) override
    {
        capture_.flush();
        const WaitOutcome outcome = inner_->wait(timeoutMs);
        signalled_ = outcome == WaitOutcome::Signalled;
        timedOut_ = outcome == WaitOutcome::TimedOut;
        return outcome;
    }

    std::optional<std::uint32_t> result() override
    {
        const std::optional<std::uint32_t> moved = inner_->result();
        if (moved)
            end(0, *moved, in_ && readInto_ ? std::span<const std::uint8_t>(readInto_, *moved) : std::span<const std::uint8_t>{});
        else if (signalled_ && inner_->status() != TransferStatus::Pending)
            end(kernelStatus(inner_->status()), 0, {});
        return moved;
    }

    void cancel() override
    {
        inner_->cancel();
        end(timedOut_ ? statusTimedOut : statusCancelled, 0, {});
    }

    TransferStatus status() const override { return inner_->status(); }

private:
    void begin(bool started, std::span<const std::uint8_t> data, std::uint32_t length)
    {
        // A submission over one still outstanding is refused by the backend; nothing new began.
        if (ticket_ && started)
            end(statusCancelled, 0, {});
        if (ticket_)
            return;
        CaptureTicket ticket = capture_.submit(devicePath_, pcapng::UsbTransferType::Bulk,
                                               in_ ? pipeInEndpoint : pipeOutEndpoint, nullptr, data, length);
        signalled_ = false;
        timedOut_ = false;
        readInto_ = nullptr;
        if (!started) {
            const TransferStatus why = inner_->status();
            capture_.refuse(ticket, why == TransferStatus::NoDevice || why == TransferStatus::DeviceGone
                                        ? statusNoDevice
                                        : kernelStatus(why));
            return;
        }
        ticket_ = ticket;
    }

    void end(std::int32_t status, std::uint32_t moved, std::span<const std::uint8_t> data)
    {
        if (!ticket_)
            return;
        capture_.complete(*ticket_, status, moved, data);
        ticket_.reset();
    }

    std::unique_ptr<PipeRequest> inner_;
    UsbCapture& capture_;
    std::string devicePath_;
    bool in_;
    std::optional<CaptureTicket> ticket_;
    std::uint8_t* readInto_ = nullptr;
    bool signalled_ = false;
    bool timedOut_ = false;
};

class CapturingPipeFile final : public PipeFile {
public:
    CapturingPipeFile(std::unique_ptr<PipeFile> inner, UsbCapture& capture, std::string devicePath, bool in)
        : inner_(std::move(inner)), capture_(capture), devicePath_(std::move(devicePath)), in_(in)
    {
    }

    std::unique_ptr<PipeRequest> createRequest() override
    {
        std::unique_ptr<PipeRequest> request = inner_->createRequest();
        if (!request)
            return nullptr;
        return std::make_unique<CapturingPipeRequest>(std::move(request), capture_, devicePath_, in_);
    }

    bool control(std::uint32_t code, const std::uint8_t* input, std::uint32_t inputLength) override
    {
        // The reset-on-pipe setting stays inside the driver; only the vendor request reaches the bus.
        if (code != controlVendorRequest || inputLength != 16)
            return inner_->control(code, input, inputLength);
        const std::array<std::uint8_t, 8> setup = vendorRequestSetup({input, inputLength});
        const CaptureTicket ticket =
            capture_.submit(devicePath_, pcapng::UsbTransferType::Control, 0x00, setup.data(), {}, 0);
        capture_.flush();
        const bool accepted = inner_->control(code, input, inputLength);
        capture_.complete(ticket, accepted ? 0 : statusStalled, 0, {});
        return accepted;
    }

private:
    std::unique_ptr<PipeFile> inner_;
    UsbCapture& capture_;
    std::string devicePath_;
    bool in_;
};

class CapturingGenericUsbDevice final : public GenericUsbDevice {
public:
    CapturingGenericUsbDevice(std::unique_ptr<GenericUsbDevice> inner, UsbCapture& capture, std::string devicePath)
        : inner_(std::move(inner)), capture_(capture), devicePath_(std::move(devicePath))
    {
    }

    std::optional<std::uint8_t> endpointCount() override { return inner_->endpointCount(); }
    std::optional<UsbPipeInformation> queryPipe(std::uint8_t pipeIndex) override { return inner_->queryPipe(pipeIndex); }

    UsbPipeTransfer readPipe(std::uint8_t pipeId, std::uint8_t* buffer, std::uint32_t length) override
    {
        const CaptureTicket ticket =
            capture_.submit(devicePath_, pcapng::UsbTransferType::Bulk, static_cast<std::uint8_t>(pipeId | 0x80), nullptr, {}, length);
        capture_.flush();
        const UsbPipeTransfer transfer = inner_->readPipe(pipeId, buffer, length);
        const std::uint32_t moved = std::min(transfer.count, length);
        capture_.complete(ticket, transfer.ok ? 0 : kernelStatus(transfer.failure), moved,
                          std::span<const std::uint8_t>(buffer, moved));
        return transfer;
    }

    UsbPipeTransfer writePipe(std::uint8_t pipeId, const std::uint8_t* buffer, std::uint32_t length) override
    {
        const CaptureTicket ticket = capture_.submit(devicePath_, pcapng::UsbTransferType::Bulk,
                                                     static_cast<std::uint8_t>(pipeId & 0x7F), nullptr,
                                                     std::span(buffer, length), length);
        capture_.flush();
        const UsbPipeTransfer transfer = inner_->writePipe(pipeId, buffer, length);
        capture_.complete(ticket, transfer.ok ? 0 : kernelStatus(transfer.failure), std::min(transfer.count, length), {});
        return transfer;
    }

private:
    std::unique_ptr<GenericUsbDevice> inner_;
    UsbCapture& capture_;
    std::string devicePath_;
};

} // namespace

PipeOpenResult CapturingPipeFiles::open(const std::string& name)
{
    PipeOpenResult opened = inner_.open(name);
    if (!opened.file)
        return opened;
    const std::optional<PipeFileName> parts = splitPipeFileName(name);
    if (!parts)
        return opened;
    opened.file = std::make_unique<CapturingPipeFile>(std::move(opened.file), capture_, parts->devicePath, parts->in);
    return opened;
}

GenericUsbOpenResult CapturingGenericUsb::open(const std::string& devicePath)
{
    GenericUsbOpenResult opened = inner_.open(devicePath);
    if (opened.device)
        opened.device = std::make_unique<CapturingGenericUsbDevice>(std::move(opened.device), capture_, devicePath);
    return opened;
}

ScopedCapture::ScopedCapture(UsbCapture& capture)
    : capture_(capture), previous_(activeCapture()), pipeFiles_(platform::pipeFiles(), capture),
      genericUsb_(platform::genericUsb(), capture)
{
    Services wrapped;
    wrapped.pipeFiles = &pipeFiles_;
    wrapped.genericUsb = &genericUsb_;
    services_.emplace(wrapped);
    setActiveCapture(&capture);
}

ScopedCapture::~ScopedCapture()
{
    setActiveCapture(previous_);
    services_.reset();
    capture_.flush();
}

} // namespace platform
