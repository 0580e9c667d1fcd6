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
    if (submitted_ && !observed_ && block_->state.load() == TransferBlock::State::Done) {
        observed_ = true;
        signalled_ = true;
    }
}

bool TransferRequest::submitRead(std::uint8_t* buffer, std::uint32_t length)
{
    if (!submit(Pipe::In, nullptr, length))
        return false;
    readInto_ = buffer;
    return true;
}

bool TransferRequest::submitWrite(const std::uint8_t* buffer, std::uint32_t length)
{
    return submit(Pipe::Out, buffer, length);
}

bool TransferRequest::submit(Pipe direction, const std::uint8_t* bytes, std::uint32_t length)
{
    // A block libusb still holds is never handed to it again, nor its memory replaced.
    if (inFlight() || direction != pipe_ || length > static_cast<std::uint32_t>(INT_MAX))
        return false;
    std::optional<std::uint8_t> endpoint = device_->endpoint(pipe_);
    if (!endpoint || !block_->reserve(length))
        return false;
    readInto_ = nullptr;
    length_ = length;
    submitted_ = false;
    reported_ = false;
    givenUp_ = false;
    observed_ = false;
    signalled_ = false;
    // Nothing is outstanding, so no callback touches the block now.
    std::atomic_ref<int>(block_->completed).store(0, std::memory_order_relaxed);
    if (bytes && length > 0)
        std::memcpy(block_->memory.get(), bytes, length);
    // No libusb time-out: the caller bounds the wait and cancels.
    libusb_fill_bulk_transfer(block_->transfer, device_->handle(), *endpoint, block_->memory.get(),
                              static_cast<int>(length), &TransferBlock::onCompleted, block_.get(), 0);
    if (!block_->submit())
        return false;
    submitted_ = true;
    return true;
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
    if (!submitted_ || givenUp_ || block_->state.load() != TransferBlock::State::Done ||
        block_->transfer->status != LIBUSB_TRANSFER_COMPLETED)
        return std::nullopt;
    const auto count =
        std::min(static_cast<std::uint32_t>(std::max(block_->transfer->actual_length, 0)), length_);
    // The bytes reach the caller once; a later call only reports the count again.
    if (readInto_ && count > 0)
        std::memcpy(readInto_, block_->memory.get(), count);
    readInto_ = nullptr;
    reported_ = true;
    return count;
}

void TransferRequest::cancel()
{
    // From here on the caller's buffer is the caller's again, whatever libusb still does.
    readInto_ = nullptr;
    if (!submitted_ || reported_ || givenUp_)
        return;
    // A transfer given up on reports nothing, also when it ended just before the cancellation.
    givenUp_ = true;
    if (!inFlight())
        return;
    // Not found means it is completing already; either way its callback is still to come.
    libusb_cancel_transfer(block_->transfer);
    device_->context().handleEventsUntil(block_->completed, cancelBoundMs);
    observeCompletion();
}

} // namespace platform::linux_backend
