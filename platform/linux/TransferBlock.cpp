#include "platform/linux/TransferBlock.h"

#include <libusb.h>

#include <algorithm>
#include <new>

namespace platform::linux_backend {

std::unique_ptr<TransferBlock> TransferBlock::create()
{
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (!transfer)
        return nullptr;
    return std::unique_ptr<TransferBlock>(new TransferBlock(transfer));
}

TransferBlock::~TransferBlock() { libusb_free_transfer(transfer); }

bool TransferBlock::reserve(std::uint32_t length)
{
    // A zero length still gets one byte, so success means `memory` is not null even on the first
    // call, when capacity is 0.
    const std::uint32_t wanted = std::max<std::uint32_t>(length, 1);
    if (wanted <= capacity)
        return true;
    memory.reset(new (std::nothrow) std::uint8_t[wanted]);
    // Zero after a failure, as the old buffer is gone too; the next call then allocates afresh.
    capacity = memory ? wanted : 0;
    return memory != nullptr;
}

void TransferBlock::onCompleted(libusb_transfer* transfer)
{
    auto* block = static_cast<TransferBlock*>(transfer->user_data);
    std::atomic_ref<int>(block->completed).store(1, std::memory_order_release);
    State expected = State::InFlight;
    if (!block->state.compare_exchange_strong(expected, State::Done))
        delete block; // abandoned; libusb lets a callback free its transfer
}

bool TransferBlock::submit()
{
    state = State::InFlight;
    submitError = libusb_submit_transfer(transfer);
    if (submitError != LIBUSB_SUCCESS) {
        state = State::Idle;
        return false;
    }
    return true;
}

bool TransferBlock::giveUp(std::unique_ptr<TransferBlock>& block)
{
    State expected = State::InFlight;
    if (!block->state.compare_exchange_strong(expected, State::Abandoned))
        return false;
    static_cast<void>(block.release());
    return true;
}

} // namespace platform::linux_backend
