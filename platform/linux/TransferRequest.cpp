#include "platform/linux/TransferRequest.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

namespace platform::linux_backend {

std::unique_ptr<TransferRequest> TransferRequest::create(std::shared_ptr<ClaimedDevice> device, Pipe pipe)
{
    std::unique_ptr<TransferBlock> block = TransferBlock::create();
    if (!block)
        return nullptr;
    return std::unique_ptr<TransferRequest>(new TransferRequest(std::move(device), pipe, std::move(block)));
}

TransferRequest::TransferRequest(std::shared_ptr<ClaimedDevice> device, Pipe pipe, std::unique_ptr<TransferBlock> block)
    : device_(std::move(device)), pipe_(pipe), block_(std::move(block))
{
}

TransferRequest::~TransferRequest()
{
    cancel();
    // A transfer libusb has not handed back even after cancelling stays allocated, with its
    // memory: freeing it would let the completion land in freed memory. Its callback frees it.
    static_cast<void>(TransferBlock::giveUp(block_));
}

bool TransferRequest::inFlight() const { return block_->state.load() == TransferBlock::State::InFlight; }

void TransferRequest::observeCompletion()
{
    if (handBack_.submitted() && !observed_ && block_->state.load() == TransferBlock::State::Done) {
        observed_ = true;
        signalled_ = true;
    }
}

bool TransferRequest::submitRead(std::uint8_t* buffer, std::uint32_t length)
{
    return submit(Pipe::In, nullptr, buffer, length);
}

bool TransferRequest::submitWrite(const std::uint8_t* buffer, std::uint32_t length)
{
    return submit(Pipe::Out, buffer, nullptr, length);
}

TransferStatus TransferRequest::status() const
{
    if (block_->submitError == LIBUSB_ERROR_NO_DEVICE)
        return TransferStatus::NoDevice;
    if (block_->submitError != LIBUSB_SUCCESS)
        return TransferStatus::Failed;
    if (block_->state.load() == TransferBlock::State::InFlight)
        return TransferStatus::Pending;
    switch (block_->transfer->status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return TransferStatus::Completed;
    case LIBUSB_TRANSFER_STALL:
        return TransferStatus::Stalled;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return TransferStatus::DeviceGone;
    default:
        return TransferStatus::Failed;
    }
}

bool TransferRequest::submit(Pipe direction, const std::uint8_t* bytes, std::uint8_t* readInto, std::uint32_t length)
{
    if (direction != pipe_ || length > static_cast<std::uint32_t>(INT_MAX) || !handBack_.begin(length, inFlight()))
        return false;
    std::optional<std::uint8_t> endpoint = device_->endpoint(pipe_);
    if (!endpoint || !block_->reserve(length))
        return false;
    observed_ = false;
    signalled_ = false;
    block_->submitError = 0;
    // Nothing is outstanding, so no callback touches the block now.
    std::atomic_ref<int>(block_->completed).store(0, std::memory_order_relaxed);
    if (bytes && length > 0)
        std::memcpy(block_->memory.get(), bytes, length);
    // No libusb time-out: the caller bounds the wait and cancels.
    libusb_fill_bulk_transfer(block_->transfer, device_->handle(), *endpoint, block_->memory.get(),
                              static_cast<int>(length), &TransferBlock::onCompleted, block_.get(), 0);
    return handBack_.started(block_->submit(), readInto);
}

PipeRequest::WaitOutcome TransferRequest::wait(std::uint32_t timeoutMs)
{
    if (inFlight() && !device_->context().handleEventsUntil(block_->completed, timeoutMs))
        return WaitOutcome::Failed;
    observeCompletion();
    // With nothing outstanding nobody will set the event: the wait can only run out.
    if (!signalled_)
        return WaitOutcome::TimedOut;
    signalled_ = false;
    return WaitOutcome::Signalled;
}

std::optional<std::uint32_t> TransferRequest::result()
{
    if (inFlight())
        device_->context().handleEventsUntil(block_->completed, 0);
    observeCompletion();
    if (!handBack_.reportable() || block_->state.load() != TransferBlock::State::Done ||
        block_->transfer->status != LIBUSB_TRANSFER_COMPLETED)
        return std::nullopt;
    return handBack_.handBack(static_cast<std::uint32_t>(std::max(block_->transfer->actual_length, 0)),
                              block_->memory.get());
}

void TransferRequest::cancel()
{
    if (!handBack_.giveUp() || !inFlight())
        return;
    // Not found means it is completing already; either way its callback is still to come.
    libusb_cancel_transfer(block_->transfer);
    device_->context().handleEventsUntil(block_->completed, cancelBoundMs);
    observeCompletion();
}

} // namespace platform::linux_backend
