#include "platform/linux/TransferRequest.h"

#include <libusb.h>

#include <atomic>
#include <climits>

namespace platform::linux_backend {

std::unique_ptr<TransferRequest> TransferRequest::create(std::shared_ptr<ClaimedDevice> device, Pipe pipe)
{
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (!transfer)
        return nullptr;
    return std::unique_ptr<TransferRequest>(new TransferRequest(std::move(device), pipe, transfer));
}

TransferRequest::~TransferRequest()
{
    cancel();
    observeCompletion();
    // A transfer libusb has not handed back even after cancelling stays allocated: freeing it
    // would let the completion land in freed memory.
    if (state_ != State::InFlight)
        libusb_free_transfer(transfer_);
}

bool TransferRequest::submitRead(std::uint8_t* buffer, std::uint32_t length)
{
    return submit(Pipe::In, buffer, length);
}

bool TransferRequest::submitWrite(const std::uint8_t* buffer, std::uint32_t length)
{
    // libusb takes one non-const buffer for both directions; it only reads an OUT buffer.
    return submit(Pipe::Out, const_cast<std::uint8_t*>(buffer), length);
}

bool TransferRequest::submit(Pipe direction, std::uint8_t* buffer, std::uint32_t length)
{
    observeCompletion();
    if (state_ == State::InFlight || direction != pipe_ || length > static_cast<std::uint32_t>(INT_MAX))
        return false;
    std::optional<std::uint8_t> endpoint = device_->endpoint(pipe_);
    if (!endpoint)
        return false;
    // Nothing is outstanding, so no callback can touch the flag now.
    std::atomic_ref<int>(completed_).store(0, std::memory_order_relaxed);
    signalled_ = false;
    // No libusb time-out: the caller bounds the wait and cancels.
    libusb_fill_bulk_transfer(transfer_, device_->handle(), *endpoint, buffer, static_cast<int>(length),
                              &TransferRequest::onCompleted, this, 0);
    // In flight before it is submitted: another thread may complete it at once.
    state_ = State::InFlight;
    if (libusb_submit_transfer(transfer_) != LIBUSB_SUCCESS) {
        state_ = State::Idle;
        return false;
    }
    return true;
}

void TransferRequest::onCompleted(libusb_transfer* transfer)
{
    // The one thing done here, and the last touch of the request: once the owner sees the flag
    // it may read the transfer, reuse it or free it.
    auto* self = static_cast<TransferRequest*>(transfer->user_data);
    std::atomic_ref<int>(self->completed_).store(1, std::memory_order_release);
}

void TransferRequest::observeCompletion()
{
    if (state_ == State::InFlight && std::atomic_ref<int>(completed_).load(std::memory_order_acquire)) {
        state_ = State::Done;
        signalled_ = true;
    }
}

PipeRequest::WaitOutcome TransferRequest::wait(std::uint32_t timeoutMs)
{
    if (state_ == State::InFlight && !device_->context().handleEventsUntil(completed_, timeoutMs))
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
    if (state_ == State::InFlight)
        device_->context().handleEventsUntil(completed_, 0);
    observeCompletion();
    if (state_ != State::Done || transfer_->status != LIBUSB_TRANSFER_COMPLETED)
        return std::nullopt;
    return static_cast<std::uint32_t>(transfer_->actual_length);
}

void TransferRequest::cancel()
{
    observeCompletion();
    if (state_ != State::InFlight)
        return;
    // Not found means it is completing already; either way its callback is still to come.
    libusb_cancel_transfer(transfer_);
    device_->context().handleEventsUntil(completed_, cancelBoundMs);
    observeCompletion();
}

} // namespace platform::linux_backend
