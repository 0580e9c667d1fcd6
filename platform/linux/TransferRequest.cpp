#include "platform/linux/TransferRequest.h"

#include <libusb.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace platform::linux_backend {

struct TransferRequest::Block {
    enum class State { Idle, InFlight, Done };

    explicit Block(libusb_transfer* t) : transfer(t) {}
    ~Block() { libusb_free_transfer(transfer); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // Room for `length` bytes; grown only for a longer transfer than any before.
    bool reserve(std::uint32_t length)
    {
        const std::uint32_t wanted = std::max<std::uint32_t>(length, 1);
        if (wanted <= capacity)
            return true;
        memory.reset(new (std::nothrow) std::uint8_t[wanted]);
        capacity = memory ? wanted : 0;
        return memory != nullptr;
    }

    libusb_transfer* transfer;
    std::unique_ptr<std::uint8_t[]> memory; // what libusb reads from or writes into
    std::uint32_t capacity = 0;
    State state = State::Idle;
    int completed = 0;      // set by the completion callback, watched by event handling
    bool signalled = false; // the completion event: set on completion, reset by a wait that sees it
    bool abandoned = false; // its request is gone; the completion, if it ever comes, frees it
};

std::unique_ptr<TransferRequest> TransferRequest::create(std::shared_ptr<ClaimedDevice> device, Pipe pipe)
{
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (!transfer)
        return nullptr;
    auto block = std::make_unique<Block>(transfer);
    return std::unique_ptr<TransferRequest>(new TransferRequest(std::move(device), pipe, std::move(block)));
}

TransferRequest::TransferRequest(std::shared_ptr<ClaimedDevice> device, Pipe pipe, std::unique_ptr<Block> block)
    : device_(std::move(device)), pipe_(pipe), block_(std::move(block))
{
}

TransferRequest::~TransferRequest()
{
    cancel();
    // A transfer libusb has not handed back even after cancelling stays allocated, with its
    // memory: freeing it would let the completion land in freed memory.
    if (inFlight()) {
        block_->abandoned = true;
        static_cast<void>(block_.release());
    }
}

bool TransferRequest::inFlight() const { return block_->state == Block::State::InFlight; }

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
    block_->state = Block::State::Idle;
    block_->completed = 0;
    block_->signalled = false;
    if (bytes && length > 0)
        std::memcpy(block_->memory.get(), bytes, length);
    // No libusb time-out: the caller bounds the wait and cancels.
    libusb_fill_bulk_transfer(block_->transfer, device_->handle(), *endpoint, block_->memory.get(),
                              static_cast<int>(length), &TransferRequest::onCompleted, block_.get(), 0);
    if (libusb_submit_transfer(block_->transfer) != LIBUSB_SUCCESS)
        return false;
    block_->state = Block::State::InFlight;
    submitted_ = true;
    return true;
}

void TransferRequest::onCompleted(libusb_transfer* transfer)
{
    auto* block = static_cast<Block*>(transfer->user_data);
    if (block->abandoned) {
        delete block; // libusb lets a callback free its transfer
        return;
    }
    block->state = Block::State::Done;
    block->completed = 1;
    block->signalled = true;
}

PipeRequest::WaitOutcome TransferRequest::wait(std::uint32_t timeoutMs)
{
    if (inFlight() && !device_->context().handleEventsUntil(block_->completed, timeoutMs))
        return WaitOutcome::Failed;
    // With nothing outstanding nobody will set the event: the wait can only run out.
    if (!block_->signalled)
        return WaitOutcome::TimedOut;
    block_->signalled = false;
    return WaitOutcome::Signalled;
}

std::optional<std::uint32_t> TransferRequest::result()
{
    if (inFlight())
        device_->context().handleEventsUntil(block_->completed, 0);
    if (!submitted_ || givenUp_ || block_->state != Block::State::Done ||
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
}

} // namespace platform::linux_backend
